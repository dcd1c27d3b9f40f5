// Extension-board setup: answered with a code 0x61 to 0x6F.
#pragma once
#include <cstdint>

// UID of the last extension-board answer (0 when cleared).
extern uint32_t uidAnswEBoard;

// Extension-board answer (dsize at least 3): stores the answering UID when the low
// nibble is non-zero; logs every answer of the family.
void app_eboard_parse(const uint8_t *frame);
// Clears the answer slot.
void app_eboard_reset();
