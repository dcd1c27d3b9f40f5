// The command payload shared by every request and answer, and the tests of an answer's
// code. The codes themselves are named in link/protocol_tags.h.
#pragma once
#include <cstdint>

#include "link/packet_structures.h"
#include "link/protocol_tags.h"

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
