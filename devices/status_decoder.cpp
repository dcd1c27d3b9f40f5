/*
 * Decodes the status packets devices send unprompted: a link frame whose payload starts with the
 * status class marks its sender heard, then each item (tag, length byte, value bytes) is handed by
 * applyItem to the matching device-table setter. After the items are stored, the hook set through
 * app_info_setHeardHook, if any, gets the sender's UID.
 */
#include "devices/status_decoder.h"

#include "devices/devices.h"
#include "link/packet_structures.h"
#include "link/protocol_tags.h"

namespace {

// Hands one item to its setter. `item` points at the tag byte; the item lies wholly
// inside the payload.
void applyItem(uint32_t uid, const uint8_t *item)
{
    uint8_t tag = item[0];
    const uint8_t *fromLength = item + 1;
    uint8_t len = item[1];
    // These three tags reach their setters even with a length of 0, before the check below.
    switch (tag) {
    case STATUS_TAG_STATUS:
        dev_setStatus(uid, fromLength);
        return;
    case STATUS_TAG_LINK_STATE:
        dev_setLinkState(uid, fromLength);
        return;
    case STATUS_TAG_CHANN:
    case STATUS_TAG_CHANN_LEAD:
        // Channel items are passed from the tag byte, since the 0x0C and 0x0F forms are told apart
        // by it.
        dev_setChann(uid, item);
        return;
    default:
        break;
    }
    // Items with no value bytes stop here, so item[2] below is always inside the item.
    if (len == 0)
        return;
    switch (tag) {
    case STATUS_TAG_PCM:
        dev_setPCM(uid, fromLength);
        break;
    case STATUS_TAG_SETUP:
        dev_setSetup(uid, fromLength);
        break;
    case STATUS_TAG_EBOARD:
        dev_setEBoard(uid, item[2]);
        break;
    case STATUS_TAG_MODE:
        dev_setMode(uid, fromLength);
        break;
    case STATUS_TAG_TYPE:
        dev_setDevID(uid, item[2]);
        break;
    case STATUS_TAG_ERROR:
        dev_setError(uid, fromLength);
        break;
    case STATUS_TAG_VER_M128:
        dev_setVer(uid, fromLength, VER_KIND_M128);
        break;
    case STATUS_TAG_VER_M8:
        dev_setVer(uid, fromLength, VER_KIND_M8);
        break;
    case STATUS_TAG_VER_FP:
        dev_setVer(uid, fromLength, VER_KIND_FP);
        break;
    case STATUS_TAG_VER_HAND: {
        dev_setVer(uid, fromLength, VER_KIND_HAND);
        // A hand-held version means a full battery until a battery item says otherwise.
        static const uint8_t fullBattery[] = {1, 100};
        dev_setBatt(uid, fullBattery);
        break;
    }
    case STATUS_TAG_VER_EM128:
        dev_setVer(uid, fromLength, VER_KIND_EM128);
        break;
    case STATUS_TAG_VER_EM8:
        dev_setVer(uid, fromLength, VER_KIND_EM8);
        break;
    case STATUS_TAG_VER_EFP:
        dev_setVer(uid, fromLength, VER_KIND_EFP);
        break;
    case STATUS_TAG_BATT:
        dev_setBatt(uid, fromLength);
        break;
    default:
        break;
    }
}

} // namespace

namespace {
void (*heardHook)(uint32_t uid) = nullptr;
} // namespace

void app_info_setHeardHook(void (*heard)(uint32_t uid))
{
    heardHook = heard;
}

void app_info_parse(const uint8_t *frame)
{
    if (!packet_isLink(frame))
        return;
    int dsize = packet_dsize(frame);
    const uint8_t *payload = packet_payload(frame);
    if (dsize < 1 || payload[0] != PACKET_CLASS_STATUS)
        return;
    uint32_t uid = packet_src(frame);
    // Done before the items, and even when none follows.
    dev_clrEvent(uid);
    // An item whose header or value runs past the payload ends the walk there.
    for (int i = 1; i + 1 < dsize; i += 2 + payload[i + 1]) {
        if (i + 2 + payload[i + 1] > dsize)
            break;
        applyItem(uid, payload + i);
    }
    // Runs last, so the hook sees the record with every item applied.
    if (heardHook)
        heardHook(uid);
}
