// Setup commands (Base device, TALD console, locked link, ZEM multigroup): acknowledged
// with a code 0x71 to 0x7F, or 0x41 for the locked link.
#pragma once
#include <cstdint>

// UID of the last setup or locked-link acknowledge (0 when cleared).
extern uint32_t uidAnswSetup;
// Link mode of the last locked-link request; the acknowledge must carry it.
extern uint8_t link_sended;

// Setup acknowledge (dsize exactly 3, low nibble non-zero): stores the answering UID.
void app_setup_parse(const uint8_t *frame);
// Locked-link acknowledge (dsize exactly 4, code 0x41, N = 1, mode = link_sended):
// stores the answering UID.
void app_setup_link_parse(const uint8_t *frame);
// Clears the answer slot and the last link mode.
void app_setup_reset();
