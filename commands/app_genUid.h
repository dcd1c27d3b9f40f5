// New UID and the service commands (OEM brand, phase-control setup and calibration):
// one shared answer slot, written by answers 0x11 to 0x1F and 0x80 to 0x8F.
#pragma once
#include <cstdint>

// UID of the last new-UID or service answer (0 when cleared).
extern uint32_t uidAnswUID;

// New-UID answer (code 0x11 to 0x1F, dsize at least 3): stores the answering UID.
void app_genUid_parse(const uint8_t *frame);
// Service answer (code 0x80 to 0x8F, dsize at least 3): stores the answering UID.
void app_service_parse(const uint8_t *frame);
// Clears the answer slot.
void app_genUid_reset();
