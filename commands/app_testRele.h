// Test relay: answered with a code 0x31 to 0x3F.
#pragma once
#include <cstdint>

// UID of the last test-relay answer (0 when cleared).
extern uint32_t uidAnswRele;

// Test-relay answer (dsize at least 3, low nibble non-zero): stores the answering UID.
void app_testRele_parse(const uint8_t *frame);
// Clears the answer slot.
void app_testRele_reset();

// Asks the device to test its relay: 1 when it answered, 0 otherwise.
int app_testRele(uint32_t uid);
