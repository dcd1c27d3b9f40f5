// Identify: the device shows itself; answered with code 0x21.
#pragma once
#include <cstdint>

// UID of the last identify answer (0 when cleared).
extern uint32_t uidAnswIdentify;

// Identify answer (code exactly 0x21): stores the answering UID.
void app_identify_parse(const uint8_t *frame);
// Clears the answer slot.
void app_identify_reset();

// Asks the device to show itself: 1 when it answered, 0 otherwise.
int app_identify(uint32_t uid);
