// Setup commands (Base device, TALD console, locked link, ZEM multigroup): acknowledged
// with a code 0x71 to 0x7F, or 0x41 for the locked link.
#pragma once
#include <cstddef>
#include <cstdint>

#include "commands/setup_records.h"
#include "devices/devices.h"

// UID of the last setup or locked-link acknowledge (0 when cleared).
extern uint32_t uidAnswSetup;
// Link mode of the last locked-link request; the acknowledge must carry it.
extern uint8_t link_sended;

// Setup acknowledge (dsize exactly 3, low nibble non-zero): stores the answering UID.
void app_setup_parse(const uint8_t *frame);
// Locked-link acknowledge (dsize exactly 4, code 0x41, N = 1, mode = link_sended):
// stores the answering UID.
void app_setup_link_parse(const uint8_t *frame);
// The other codes of the locked-link family are the devices' sync packets: one console line.
void app_setup_sync_parse(const uint8_t *frame);
// Clears the answer slot and the last link mode.
void app_setup_reset();

// The four setup commands are given the device's UID and return 1 when the device confirmed
// within ten attempts, 0 otherwise; 0 at once, without sending, when the device record
// they need is missing.

// Sends the values the device has reported; done when its status shows them.
int app_setup(uint32_t uid, const McSetup *s);
// 0 when the record shows the setup, -1 otherwise.
int app_setup_check(const Device *r, const McSetup *s);

// Sends the values the console has reported; done on its acknowledge or when its status
// shows them.
int app_setupTALD(uint32_t uid, const TaldSetup *t);
// 0 when the record shows the console setup, -1 otherwise.
int app_setupTALD_check(const Device *r, const TaldSetup *t);

// Link mode 1 creates the locked link with the UIDs of `list` up to its first 0 (at most
// 16), 0 clears it. Done on the acknowledge.
int app_setup_link(uint32_t uid, uint8_t mode, const uint32_t *list);

// Sends the first channCount − 1 entries of `enables` (one byte per group, 1 = enabled),
// which holds `size` entries. Refused when the device reports no channels or the table
// is shorter than that. Done on the acknowledge.
int app_setup_zemGroup(uint32_t uid, const uint8_t *enables, size_t size);

// Fills `s` with the motor-controller setup that device `d` reports now (what the setup
// dialog starts from), so that sending it changes nothing the caller does not change.
void app_setup_current(const Device *d, McSetup *s);
