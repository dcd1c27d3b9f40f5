// Extension-board setup: answered with a code 0x61 to 0x6F.
#pragma once
#include <cstdint>

#include "commands/setup_records.h"
#include "devices/devices.h"

// UID of the last extension-board answer (0 when cleared).
extern uint32_t uidAnswEBoard;

// Extension-board answer (dsize at least 3): stores the answering UID when the low
// nibble is non-zero; logs every answer of the family.
void app_eboard_parse(const uint8_t *frame);
// Clears the answer slot.
void app_eboard_reset();

// 1 when the device answered or its status shows the board setup, 0 otherwise; 0 at once,
// without sending, when the device is not in the table or no setup is given.
int app_eboard(uint32_t uid, const McSetup *s);
// 0 when the record already shows the board setup, -1 otherwise.
int app_eboard_check(const Device *r, const McSetup *s);
