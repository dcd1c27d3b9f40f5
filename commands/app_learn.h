// Learn: the device counts its channels; answered with a code 0x51 to 0x5F
// (low nibble 1 = success, other = error), N, then the channel count or error code.
#pragma once
#include <cstdint>

// UID of the last learn answer (0 when cleared).
extern uint32_t uidAnswLearn;
// Low nibble of the last learn answer's code.
extern uint8_t l_err;
// Data byte 0 of the last learn answer that carried data: channel count or error code.
extern uint8_t l_chann;

// Learn answer (dsize at least 3, low nibble non-zero): fills the three slots.
void app_learn_parse(const uint8_t *frame);
// Clears the three slots.
void app_learn_reset();

// Asks the device to count its channels: the count (1 to 255) on success, -1 when the
// device reported an error, 0 when it did not answer.
int app_learn(uint32_t uid);
