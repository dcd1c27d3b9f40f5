// The setup records that the setup dialogs fill and the setup commands send.
#pragma once
#include <cstdint>

#include "devices/devices.h"

// Setup of a motor controller (device setup dialog) and its board build-up (extension-board
// dialog).
struct McSetup {
    uint8_t boards;                          // extension boards (board dialog only)
    uint8_t groups[DEV_GROUPS_MAX];          // group per channel entry, 0 = unused
    uint8_t autoreset;
    uint8_t boardChannels[DEV_BOARD_CHANN];  // base board and extension boards 1 to 5
    uint8_t address;                         // 0 to 47
    char name[DEV_NAME_LEN];                 // at most 8 characters, NUL-terminated
    uint8_t pickle;
    uint8_t invertLimit;                     // board dialog only
    uint8_t fpmutetime;                      // 0 "OFF", 1 "10 sec", 2 "30 sec", 3 "60 sec"
};

// Setup of a TALD console; `linkedUids` doubles as the locked-link list holder.
struct TaldSetup {
    uint8_t backlight;                       // percent, 1 to 100
    uint8_t backlightOff;                    // seconds, 0 = off
    uint16_t bypassTime;                     // seconds
    uint8_t channelLimit;
    char name[DEV_NAME_LEN];                 // at most 8 characters, NUL-terminated
    uint32_t linkedUids[DEV_LINKED_MAX];     // 0 = empty
};

// The six limit settings of a phase-control module.
struct PcmSetup {
    uint16_t max230;
    uint16_t min230;
    uint8_t time230;
    uint16_t max110;
    uint16_t min110;
    uint8_t time110;
};
