// New UID and the service commands (OEM brand, phase-control setup and calibration):
// one shared answer slot, written by answers 0x11 to 0x1F and 0x80 to 0x8F.
#pragma once
#include <cstddef>
#include <cstdint>

#include "commands/setup_records.h"
#include "link/protocol_tags.h"

// UID of the last new-UID or service answer (0 when cleared).
extern uint32_t uidAnswUID;

// New-UID answer (code 0x11 to 0x1F, dsize at least 3): stores the answering UID.
void app_genUid_parse(const uint8_t *frame);
// Service answer (code 0x80 to 0x8F, dsize at least 3): stores the answering UID.
void app_service_parse(const uint8_t *frame);
// Clears the answer slot and forgets the UIDs handed out.
void app_genUid_reset();

// A new UID from the local time of day (the FAT time-stamp layout, years from 2000,
// months from 0). With `text` given, writes its explanation there (cut to `size`).
uint32_t app_genNewUID(char *text, size_t size);
// A new UID that no device of the table holds and that was not handed out before in this
// process (app_genUidHandedOut): the time-of-day UID, moved on by two-second steps until it
// is free; handed out by this call. With `text` given, its explanation as app_genNewUID's.
uint32_t app_genFreeUID(char *text, size_t size);
// Counts `uid` as handed out (by this process or, read from elsewhere, by another).
void app_genUidHandedOut(uint32_t uid);
// Gives the device `newUid` (0: one generated here). Done when the device answers under
// its old or its new UID.
int app_genUid(uint32_t uid, uint32_t newUid);
// Gives the device an OEM brand code (0x10, 0x30, 0x40, 0xF0). Done on an answer or when
// the device's type byte shows the brand; 0 at once when the device is not in the table.
int app_sendProprietary(uint32_t uid, uint8_t brand);
// Starts the phase-control module's calibration.
int app_sendPCMCal(uint32_t uid);
// -1 when the six settings of a device's phase-control setup block (Device::pcm from byte
// 14 on) equal those of `p`, 0 otherwise.
int app_pcmCheckSetup(const uint8_t *block, const PcmSetup *p);
// Sends the six phase-control settings. Done on an answer or when the device's status
// shows them; 0 at once when the device is not in the table or no settings are given.
int app_sendPCMSetup(uint32_t uid, const PcmSetup *p);

// Where the phase-control setup block starts inside Device::pcm.
enum { APP_PCM_SETUP_BLOCK = PCM_OFS_SETUP_BLOCK };
