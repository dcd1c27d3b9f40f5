// Command codes and the command payload shared by every request and answer.
// Requests carry a code with low nibble 0; an answer carries the request's high nibble
// (its family) and, as a rule, a non-zero low nibble.
#pragma once
#include <cstdint>

#include "link/packet_structures.h"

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

// Command payload offsets (from the first payload byte).
enum : int {
    CMD_OFS_CLASS = 0,
    CMD_OFS_CODE = 1,
    CMD_OFS_N = 2,
    CMD_OFS_DATA = 3,
};

// The command code of a command packet (class 3) whose payload is at least `minDsize`
// bytes long (minDsize >= 2), or -1 when the frame is anything else.
inline int app_answerCode(const uint8_t *frame, int minDsize)
{
    int dsize = packet_dsize(frame);
    if (dsize < minDsize || dsize < 2 || frame[PACKET_OFS_PAYLOAD + CMD_OFS_CLASS] != PACKET_CLASS_COMMAND)
        return -1;
    return frame[PACKET_OFS_PAYLOAD + CMD_OFS_CODE];
}

// True when a command code belongs to the family of `request`.
inline bool app_inFamily(int code, uint8_t request)
{
    return code >= 0 && (code & CMD_FAMILY_MASK) == request;
}

// The code of a link packet (sync and kind checked) that answers `request`: class 3,
// dsize at least `minDsize`, the family of `request` and a non-zero low nibble; else -1.
inline int app_linkAnswer(const uint8_t *frame, int minDsize, uint8_t request)
{
    if (!packet_isLink(frame))
        return -1;
    int code = app_answerCode(frame, minDsize);
    if (!app_inFamily(code, request) || (code & CMD_ANSWER_MASK) == 0)
        return -1;
    return code;
}
