/*
 * Decodes one status frame. It checks four fixed leading bytes, takes the payload size from offset
 * 18 and the sender UID (little-endian) from offset 8, and requires the first payload byte to be
 * the status class. It then clears the sender's lost count and walks the (tag, length, value)
 * items that follow. applyItem dispatches each item by tag to a dev_set* setter. Most setters get
 * a pointer at the length byte, but the channel setter gets the tag too.
 */
#include "devices/app_info.h"

#include "devices/devices.h"

namespace {

const int HEADER_LEN = 19;
const int DSIZE_AT = 18;
const int SRC_AT = 8;
const uint8_t CLASS_STATUS = 1;

uint32_t readLe32(const uint8_t *p)
{
    // The top byte is cast before shifting so that a bit landing in bit 31 is shifted as unsigned.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Hands one item to its setter. `item` points at the tag byte; the item lies wholly
// inside the payload.
void applyItem(uint32_t uid, const uint8_t *item)
{
    uint8_t tag = item[0];
    const uint8_t *fromLength = item + 1;
    uint8_t len = item[1];
    // These tags reach their setters even with an empty value. Tags 0x0C and 0x0F pass the tag
    // byte so that dev_setChann can tell the two layouts apart.
    switch (tag) {
    case 0x06:
        dev_setStatus(uid, fromLength);
        return;
    case 0x0B:
        dev_setLinkState(uid, fromLength);
        return;
    case 0x0C:
    case 0x0F:
        dev_setChann(uid, item);
        return;
    default:
        break;
    }
    // The remaining tags are dropped when empty; 0x09 and 0x0D read item[2], which an empty item
    // does not have.
    if (len == 0)
        return;
    switch (tag) {
    case 0x05:
        dev_setPCM(uid, fromLength);
        break;
    case 0x08:
        dev_setSetup(uid, fromLength);
        break;
    case 0x09:
        dev_setEBoard(uid, item[2]);
        break;
    case 0x0A:
        dev_setMode(uid, fromLength);
        break;
    case 0x0D:
        dev_setDevID(uid, item[2]);
        break;
    case 0x0E:
        dev_setError(uid, fromLength);
        break;
    case 0xA0:
        dev_setVer(uid, fromLength, 0);
        break;
    case 0xA1:
        dev_setVer(uid, fromLength, 2);
        break;
    case 0xA2:
        dev_setVer(uid, fromLength, 1);
        break;
    case 0xA3: {
        dev_setVer(uid, fromLength, 3);
        // A hand-held version means a full battery until a battery item says otherwise.
        static const uint8_t fullBattery[] = {1, 100};
        dev_setBatt(uid, fullBattery);
        break;
    }
    case 0xA4:
        dev_setVer(uid, fromLength, 4);
        break;
    case 0xA5:
        dev_setVer(uid, fromLength, 5);
        break;
    case 0xA6:
        dev_setVer(uid, fromLength, 6);
        break;
    case 0xAF:
        dev_setBatt(uid, fromLength);
        break;
    default:
        break;
    }
}

} // namespace

void app_info_parse(const uint8_t *frame)
{
    if (frame[0] != 0x91 || frame[1] != 0x29 || frame[2] != 0xA9 || frame[3] != 0xFD)
        return;
    int dsize = frame[DSIZE_AT];
    const uint8_t *payload = frame + HEADER_LEN;
    if (dsize < 1 || payload[0] != CLASS_STATUS)
        return;
    uint32_t uid = readLe32(frame + SRC_AT);
    dev_clrEvent(uid);
    // An item whose header or value runs past the payload ends the walk there.
    for (int i = 1; i + 1 < dsize; i += 2 + payload[i + 1]) {
        if (i + 2 + payload[i + 1] > dsize)
            break;
        applyItem(uid, payload + i);
    }
}
