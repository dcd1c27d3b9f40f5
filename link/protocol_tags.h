// The names of the protocol, one table beside the frame layout (packet_structures.h):
// command codes and their answers, status item tags, setup sub-item tags, version kinds,
// service items, the layout of the phase-control item and the bootloader answers. The
// decoder, the encoders and the simulated network all read them from here.
#pragma once
#include <cstdint>

// Command codes (payload byte 1 of a class 3 packet). Requests carry a code with low
// nibble 0; an answer carries the request's high nibble (its family) and, as a rule, a
// non-zero low nibble.
enum : uint8_t {
    CMD_NEW_UID = 0x10,          // N = 4, the new UID; answers 0x11..0x1F
    CMD_IDENTIFY = 0x20,         // N = 0; answer 0x21
    CMD_IDENTIFY_ANSWER = 0x21,
    CMD_TEST_RELAY = 0x30,       // N = 0; answers 0x31..0x3F
    CMD_LOCKED_LINK = 0x40,      // N, link mode, linked UIDs
    CMD_LOCKED_LINK_ACK = 0x41,  // N = 1, the link mode; other 0x4x codes are sync packets
    CMD_LEARN = 0x50,            // N = 0; answers 0x51..0x5F, low nibble 1 = success
    CMD_EBOARD = 0x60,           // N = 1, board count, then a setup item; answers 0x61..0x6F
    CMD_SETUP = 0x70,            // N, setup sub-items; acknowledge 0x71..0x7F with N = 0
    CMD_SERVICE = 0x80,          // N, one service item; answers 0x80..0x8F
    CMD_REBOOT = 0xF0,           // N = length of the target text, then the text
    CMD_FAMILY_MASK = 0xF0,
    CMD_ANSWER_MASK = 0x0F,
};

// Learn answer low nibble that reports success.
enum : uint8_t { CMD_LEARN_OK = 1 };

// Service items (data of a CMD_SERVICE request).
enum : uint8_t {
    SERVICE_ITEM_OEM = 1,
    SERVICE_ITEM_PCM = 2,
};

// Status items (tag, length, value) after the class byte of a class 1 packet.
enum : uint8_t {
    STATUS_TAG_PCM = 0x05,         // phase-control module
    STATUS_TAG_STATUS = 0x06,      // TALD status, as sub-items
    STATUS_TAG_SETUP = 0x08,       // setup values, as sub-items (SETUP_SUB_*)
    STATUS_TAG_EBOARD = 0x09,      // extension boards fitted
    STATUS_TAG_MODE = 0x0A,        // mode, then sub-mode
    STATUS_TAG_LINK_STATE = 0x0B,  // locked-link UIDs, 4 bytes each
    STATUS_TAG_CHANN = 0x0C,       // one state byte per channel
    STATUS_TAG_TYPE = 0x0D,        // type byte: brand and kind
    STATUS_TAG_ERROR = 0x0E,       // error word, 1 or 2 bytes
    STATUS_TAG_CHANN_LEAD = 0x0F,  // three leading bytes, then one state byte per channel
    STATUS_TAG_VER_M128 = 0xA0,
    STATUS_TAG_VER_M8 = 0xA1,
    STATUS_TAG_VER_FP = 0xA2,
    STATUS_TAG_VER_HAND = 0xA3,    // hand-held unit
    STATUS_TAG_VER_EM128 = 0xA4,   // extension board number, then the version
    STATUS_TAG_VER_EM8 = 0xA5,
    STATUS_TAG_VER_EFP = 0xA6,
    STATUS_TAG_BATT = 0xAF,        // battery
};

// The sub-item of the TALD status item: status byte, then the 16-bit status word.
enum : uint8_t { TALD_STATUS_SUB_WORD = 1 };

// Setup sub-items: the same tags in the setup item of the status and in the setup and
// extension-board requests. Which ones a device reports depends on its kind.
enum : uint8_t {
    SETUP_SUB_GROUPS = 1,          // Base: channel groups; ZEM: multigroup enables
    SETUP_SUB_AUTORESET = 2,
    SETUP_SUB_BOARD_CHANNELS = 3,
    SETUP_SUB_ADDRESS = 4,
    SETUP_SUB_FPMUTE = 5,          // front-panel mute time index
    SETUP_SUB_PICKLE = 6,
    SETUP_SUB_BACKLIGHT = 7,       // backlight, backlight-off time
    SETUP_SUB_CHANNEL_LIMIT = 8,
    SETUP_SUB_BYPASS = 9,          // default bypass time, 16-bit
    SETUP_SUB_NAME = 10,
};

// Version kinds, as the version setter takes them: the record's own versions, then those
// of one extension board.
enum : int {
    VER_KIND_M128 = 0,
    VER_KIND_FP = 1,
    VER_KIND_M8 = 2,
    VER_KIND_HAND = 3,
    VER_KIND_EM128 = 4,
    VER_KIND_EM8 = 5,
    VER_KIND_EFP = 6,
};

// The phase-control item as a device record keeps it, counted from its length byte.
enum : int {
    PCM_OFS_VERSION = 2,           // major, then minor
    PCM_OFS_ROTATION = 5,
    PCM_OFS_VOLTS = 6,             // three 16-bit voltages
    PCM_OFS_MODE = 12,             // PCM_MODE_* bits
    PCM_OFS_SETUP_BLOCK = 14,      // the setup block the phase-control commands compare
    PCM_OFS_MAX230 = 23,           // 16-bit
    PCM_OFS_MIN230 = 25,           // 16-bit
    PCM_OFS_TIME230 = 27,
    PCM_OFS_MAX110 = 28,           // 16-bit
    PCM_OFS_MIN110 = 30,           // 16-bit
    PCM_OFS_TIME110 = 32,
};
enum : uint8_t {
    PCM_MODE_230V = 0x01,          // else 110 V
    PCM_MODE_DV = 0x02,            // else LV
};

// Bootloader answers: the text at the start of the data area of a boot frame. "OK" is
// followed by the number of the acknowledged data frame, 16-bit.
constexpr char BOOT_ANSWER_BOOT[] = "Boot";
constexpr char BOOT_ANSWER_END[] = "END";
constexpr char BOOT_ANSWER_PGMERR[] = "PGMERR";
constexpr char BOOT_ANSWER_OK[] = "OK";
