// Decoding of the status packets that every device sends on its own.
#pragma once
#include <cstdint>

// Takes a checked link packet in place (byte 0 the first sync byte, 19 + frame[18] bytes)
// and, when it is a status packet, stores each of its items in the sender's record.
void app_info_parse(const uint8_t *frame);

// Called with the sender's UID after each status packet is decoded (null: nothing). The
// firmware update listens with it for the devices to come back.
void app_info_setHeardHook(void (*heard)(uint32_t uid));
