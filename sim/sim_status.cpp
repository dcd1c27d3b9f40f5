// The status packets a device sends on its own: a list of items (tag, length, value),
// packed into as many packets as they need.
#include <cstring>

#include "link/protocol_tags.h"
#include "sim/sim_device.h"

namespace {

// An item's bytes are a tag, a length byte and up to 255 value bytes, since one length byte can
// count no more. ITEMS_MAX caps how many items one status collects.
enum { ITEM_MAX = 2 + 255, ITEMS_MAX = 40 };

struct Item {
    // The encoded item, header included.
    uint8_t bytes[ITEM_MAX];
    // Bytes used, counting the two header bytes, so an item with no value has length 2.
    int length;
};

struct Items {
    Item item[ITEMS_MAX];
    int count;
};

// Starts an item; the caller appends its value with put() and the length is kept current.
Item *begin(Items *list, uint8_t tag)
{
    // More items than a list holds cannot happen with the kinds we build; never overrun.
    static Item discard;
    // Once the list is full, each further item is written into one shared static slot. That slot
    // is overwritten every time and is never packed, because simdev_status reads only item[0] to
    // item[count-1].
    Item *it = list->count < ITEMS_MAX ? &list->item[list->count++] : &discard;
    it->bytes[0] = tag;
    it->bytes[1] = 0;
    it->length = 2;
    return it;
}

void put(Item *it, const void *bytes, int n)
{
    // A chunk that would not fit is dropped whole, not cut short. For example, an item at length
    // 250 refuses an 8-byte put (258 > 257) but takes a 7-byte one.
    if (n <= 0 || it->length < 0 || it->length + n > ITEM_MAX)
        return;
    memcpy(it->bytes + it->length, bytes, static_cast<size_t>(n));
    it->length += n;
    // The length byte is rewritten on every append so it always equals the value size. After a tag
    // and three value bytes, length is 5 and bytes[1] is 3.
    it->bytes[1] = static_cast<uint8_t>(it->length - 2);
}

void putByte(Item *it, uint8_t b)
{
    put(it, &b, 1);
}

void putWord(Item *it, uint16_t w)
{
    uint8_t b[2];
    simwire_put16(b, w);
    put(it, b, 2);
}

// Nests a tag, length and value inside this item's value; each sub-item adds n + 2 bytes to the
// outer item.
void subItem(Item *it, uint8_t tag, const void *bytes, int n)
{
    putByte(it, tag);
    putByte(it, static_cast<uint8_t>(n));
    put(it, bytes, n);
}

void version(Items *list, uint8_t tag, const SimVersion &v)
{
    // Only versions of 1 to 3 bytes are sent; any other count emits no item at all.
    if (v.count == 0 || v.count > 3)
        return;
    put(begin(list, tag), v.n, v.count);
}

int nameLength(const SimDevice *d)
{
    // strnlen bounds the length even when name has no terminator within its size.
    return static_cast<int>(strnlen(d->name, SIM_NAME_SIZE - 1));
}

void setupItem(Items *list, const SimDevice *d)
{
    // The device kind is the low four bits of devID.
    const uint8_t kind = d->devID & 0x0F;
    const int nameLen = nameLength(d);
    if (kind == SIM_KIND_BASE) {
        Item *it = begin(list, STATUS_TAG_SETUP);
        // At most 64 group bytes are sent; with no channels there is no groups sub-item.
        int groups = d->channCount < 64 ? d->channCount : 64;
        if (groups > 0)
            subItem(it, SETUP_SUB_GROUPS, d->groups, groups);
        subItem(it, SETUP_SUB_AUTORESET, &d->autoreset, 1);
        subItem(it, SETUP_SUB_BOARD_CHANNELS, d->boardChannels, 6);
        subItem(it, SETUP_SUB_ADDRESS, &d->address, 1);
        subItem(it, SETUP_SUB_FPMUTE, &d->fpmutetime, 1);
        subItem(it, SETUP_SUB_PICKLE, &d->pickle, 1);
        if (nameLen > 0)
            subItem(it, SETUP_SUB_NAME, d->name, nameLen);
    } else if (kind == SIM_KIND_TALD || kind == SIM_KIND_REZ) {
        Item *it = begin(list, STATUS_TAG_SETUP);
        const uint8_t light[2] = {d->backlight, d->backlightOff};
        subItem(it, SETUP_SUB_BACKLIGHT, light, 2);
        if (d->hasChannelLimit)
            subItem(it, SETUP_SUB_CHANNEL_LIMIT, &d->channelLimit, 1);
        uint8_t bypass[2];
        simwire_put16(bypass, d->bypassTime);
        subItem(it, SETUP_SUB_BYPASS, bypass, 2);
        // Unlike the base kind, this name sub-item is added even when nameLen is 0. Since put
        // ignores n <= 0, it is then just a tag and a zero length.
        subItem(it, SETUP_SUB_NAME, d->name, nameLen);
    } else if (kind == SIM_KIND_ZEM && d->channCount > 1) {
        // Takes channCount - 1 bytes from multi, capped at 63. For example, 10 channels send 9
        // bytes.
        int groups = d->channCount - 1 < 63 ? d->channCount - 1 : 63;
        subItem(begin(list, STATUS_TAG_SETUP), SETUP_SUB_GROUPS, d->multi, groups);
    }
}

// The phase-control item: value byte k-1 is byte k of the block the tool keeps; one pad
// byte at the end, which the tool does not keep.
void pcmItem(Items *list, const SimPcm &p)
{
    // Block byte 0 is never sent, and block[33] stays zero as the pad byte. This needs
    // SIM_PCM_SIZE to be at least 34.
    uint8_t block[SIM_PCM_SIZE] = {0};
    block[1] = 1;
    block[2] = p.version[0];
    block[3] = p.version[1];
    block[5] = p.rotation;
    for (int i = 0; i < 3; i++)
        simwire_put16(block + 6 + 2 * i, p.volts[i]);
    block[12] = p.modeBits;
    block[14] = 'S';
    block[15] = 230;
    block[19] = 110;
    simwire_put16(block + 23, p.max230);
    simwire_put16(block + 25, p.min230);
    block[27] = p.time230;
    simwire_put16(block + 28, p.max110);
    simwire_put16(block + 30, p.min110);
    block[32] = p.time110;
    put(begin(list, STATUS_TAG_PCM), block + 1, 33);
}

void collect(const SimDevice *d, Items *list)
{
    const uint8_t kind = d->devID & 0x0F;
    // The type item must come first: simdev_status copies item[0] to the head of every packet.
    putByte(begin(list, STATUS_TAG_TYPE), d->devID);
    Item *mode = begin(list, STATUS_TAG_MODE);
    putByte(mode, d->mode);
    putByte(mode, d->subMode);
    putWord(begin(list, STATUS_TAG_ERROR), d->error);
    const bool leading = d->channItem == STATUS_TAG_CHANN_LEAD;
    Item *chann = begin(list, leading ? STATUS_TAG_CHANN_LEAD : STATUS_TAG_CHANN);
    // The leading variant puts three zero bytes before the channel bytes.
    if (leading) {
        const uint8_t lead[3] = {0, 0, 0};
        put(chann, lead, 3);
    }
    put(chann, d->chann, d->channCount);
    version(list, STATUS_TAG_VER_M128, d->verM128);
    version(list, STATUS_TAG_VER_FP, d->verFP);
    version(list, STATUS_TAG_VER_M8, d->verM8);
    version(list, STATUS_TAG_VER_HAND, d->verHand);
    if (d->batt)
        putByte(begin(list, STATUS_TAG_BATT), d->batt);
    if (kind == SIM_KIND_BASE)
        putByte(begin(list, STATUS_TAG_EBOARD), d->boards);
    // At most five extension boards are sent. Each version item's value is the board index
    // followed by that version's 1 to 3 bytes.
    for (int b = 0; b < d->boards && b < 5; b++) {
        static const uint8_t tags[3] = {STATUS_TAG_VER_EM128, STATUS_TAG_VER_EM8, STATUS_TAG_VER_EFP};
        for (int v = 0; v < 3; v++) {
            const SimVersion &ver = d->extVer[b][v];
            if (ver.count == 0 || ver.count > 3)
                continue;
            Item *it = begin(list, tags[v]);
            putByte(it, static_cast<uint8_t>(b));
            put(it, ver.n, ver.count);
        }
    }
    setupItem(list, d);
    if (kind == SIM_KIND_TALD) {
        Item *it = begin(list, STATUS_TAG_STATUS);
        uint8_t st[3] = {d->taldStatus, 0, 0};
        simwire_put16(st + 1, d->taldStatusWord);
        subItem(it, TALD_STATUS_SUB_WORD, st, 3);
    }
    // The link-state item is always emitted, even when empty, with 4 bytes per linked unit up to
    // SIM_MAX_LINKS.
    Item *links = begin(list, STATUS_TAG_LINK_STATE);
    for (int i = 0; i < d->linkedCount && i < SIM_MAX_LINKS; i++) {
        uint8_t u[4];
        simwire_put32(u, d->linked[i]);
        put(links, u, 4);
    }
    if (d->pcm.present)
        pcmItem(list, d->pcm);
}

} // namespace

int simdev_status(const SimDevice *d, uint8_t frames[][SIMWIRE_FRAME_MAX], int *lengths)
{
    // The list is static and reset on each call, so calls must not overlap.
    static Items list;
    list.count = 0;
    collect(d, &list);
    // Every packet starts with the type item, so a setup item is read by the right kind.
    const Item &type = list.item[0];
    int frameCount = 0;
    int next = 1;
    // Each packet is a 1 byte, a copy of the type item, then as many following items as fit in a
    // 255-byte payload. Items left over once SIMDEV_MAX_STATUS_FRAMES packets are built are not
    // sent.
    while (next < list.count && frameCount < SIMDEV_MAX_STATUS_FRAMES) {
        uint8_t payload[255];
        int size = 0;
        payload[size++] = 1;
        memcpy(payload + size, type.bytes, static_cast<size_t>(type.length));
        size += type.length;
        while (next < list.count && size + list.item[next].length <= 255) {
            memcpy(payload + size, list.item[next].bytes,
                   static_cast<size_t>(list.item[next].length));
            size += list.item[next].length;
            next++;
        }
        // Nothing after the header fit, so the item at next cannot fit even an empty packet. For
        // example, with a 3-byte type item, a 252-byte item needs 256 bytes. It is skipped so the
        // loop cannot stall on it.
        if (size == 1 + type.length) {
            next++; // an item too long for any packet is never sent
            continue;
        }
        // Sent from the device's uid to address 0xFFFFFFFF. frames and lengths need room for
        // SIMDEV_MAX_STATUS_FRAMES entries.
        lengths[frameCount] = simwire_link(frames[frameCount], 0xFFFFFFFFu, d->uid, payload, size);
        frameCount++;
    }
    return frameCount;
}
