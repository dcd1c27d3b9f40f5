// The setters through which status items reach a device record. Each item arrives
// already checked to lie inside its packet (its length byte is followed by that many
// value bytes); the setters check what lies inside the item itself.
#include <cstring>
#include <ctime>
#include <glib.h>
#include <glib/gprintf.h>

#include "devices/dev_texts.h"
#include "devices/devices.h"
#include "link/packet_structures.h"
#include "link/protocol_tags.h"
#include "platform/counter.h"

namespace {

// Walks the sub-items (tag, length n, n bytes) of a setup or status item and stops at
// the first one that runs past the item.
struct SubItems {
    // Start of the next sub-item's tag byte.
    const uint8_t *next;
    // Bytes of the item not yet walked.
    int remaining;
};

// `item` points at the item's length byte, so the sub-items begin right after it and the length is
// all there is to walk.
SubItems subItemsOf(const uint8_t *item)
{
    return SubItems{item + 1, item[0]};
}

// Example: an item of length 5 holding {tag, 3, a, b, c}. With remaining 5 and 2 + 3 ≤ 5, the
// sub-item is returned and remaining drops to 0, so the next call returns false. A single trailing
// byte or an overlong length ends the walk.
bool nextSubItem(SubItems *walk, uint8_t *tag, uint8_t *n, const uint8_t **value)
{
    if (walk->remaining < 2)
        return false;
    *tag = walk->next[0];
    *n = walk->next[1];
    if (2 + *n > walk->remaining)
        return false;
    *value = walk->next + 2;
    walk->next += 2 + *n;
    walk->remaining -= 2 + *n;
    return true;
}

void setName(Device *d, const uint8_t *value, uint8_t n)
{
    // Clearing first means a shorter name leaves no tail of the previous one behind.
    memset(d->name, 0, sizeof d->name);
    memcpy(d->name, value, n);
    d->flags2 |= DEV_F2_NAME;
}

// Each sub-item sets its field and its flag only when its length fits. A short sub-item is skipped
// and leaves the earlier value and flag as they were.
void setupBase(Device *d, uint8_t tag, uint8_t n, const uint8_t *v)
{
    switch (tag) {
    case SETUP_SUB_GROUPS:
        // A group list longer than 64 bytes is dropped whole, not cut.
        if (n >= 1 && n <= 64) {
            memcpy(d->groups, v, n);
            d->flags |= DEV_F_GROUPS;
        }
        break;
    case SETUP_SUB_AUTORESET:
        if (n >= 1) {
            d->autoreset = v[0];
            d->flags |= DEV_F_AUTORESET;
        }
        break;
    case SETUP_SUB_BOARD_CHANNELS:
        if (n >= 1) {
            // Boards beyond the base board and five extension boards are not kept.
            memcpy(d->boardChannels, v, n < DEV_BOARD_CHANN ? n : DEV_BOARD_CHANN);
            d->flags |= DEV_F_BOARDCHANNELS;
        }
        break;
    case SETUP_SUB_ADDRESS:
        if (n >= 1) {
            d->address = v[0];
            d->flags |= DEV_F_ADDRESS;
        }
        break;
    case SETUP_SUB_FPMUTE:
        if (n >= 1) {
            d->fpmutetime = v[0];
            d->flags |= DEV_F_FPMUTETIME;
        }
        break;
    case SETUP_SUB_PICKLE:
        if (n >= 1) {
            d->pickle = v[0];
            d->flags |= DEV_F_PICKLE;
        }
        break;
    case SETUP_SUB_NAME:
        if (n >= 1 && n <= DEV_NAME_LEN)
            setName(d, v, n);
        break;
    default:
        break;
    }
}

// Unlike the base setup, a console name of length 0 is taken: it empties the name but still sets
// DEV_F2_NAME. dev_getModeStr then shows no name, because the first byte is 0.
void setupConsole(Device *d, uint8_t tag, uint8_t n, const uint8_t *v)
{
    switch (tag) {
    case SETUP_SUB_BACKLIGHT:
        if (n >= 2) {
            d->backlight = v[0];
            d->backlightOff = v[1];
            d->flags |= DEV_F_BACKLIGHT;
        }
        break;
    case SETUP_SUB_CHANNEL_LIMIT:
        if (n >= 1) {
            d->channelLimit = v[0];
            d->flags2 |= DEV_F2_CHANNELLIMIT;
        }
        break;
    case SETUP_SUB_BYPASS:
        if (n >= 2) {
            d->bypassTime = packet_getU16(v);
            d->flags2 |= DEV_F2_BYPASSTIME;
        }
        break;
    case SETUP_SUB_NAME:
        if (n <= DEV_NAME_LEN)
            setName(d, v, n);
        break;
    default:
        break;
    }
}

// Only the group list is kept, 1 to 63 bytes, and no flag marks it.
void setupZem(Device *d, uint8_t tag, uint8_t n, const uint8_t *v)
{
    if (tag == SETUP_SUB_GROUPS && n >= 1 && n <= 63)
        memcpy(d->multi, v, n);
}

} // namespace

// The block is copied from the length byte on, so pcm[0] is that length and the PCM_OFS_* offsets
// count from it. dev_getPCMStr takes pcm[0] == 0 to mean no module. An item of length DEV_PCM_LEN
// or more is ignored.
int dev_setPCM(uint32_t uid, const uint8_t *item)
{
    Device *d = dev_findOrAdd(uid);
    uint8_t len = item[0];
    if (d && len < DEV_PCM_LEN)
        memcpy(d->pcm, item, len);
    return 0;
}

int dev_setStatus(uint32_t uid, const uint8_t *item)
{
    Device *d = dev_findOrAdd(uid);
    // Status words are decoded only for TALD devices; for other kinds this call only creates the
    // record.
    if (!d || dev_kindOf(d->devID) != DEV_KIND_TALD)
        return 0;
    SubItems walk = subItemsOf(item);
    uint8_t tag, n;
    const uint8_t *v;
    while (nextSubItem(&walk, &tag, &n, &v)) {
        // Needs three value bytes: the status byte, then a 16-bit word.
        if (tag == TALD_STATUS_SUB_WORD && n >= 3) {
            d->taldStatus = v[0];
            d->taldStatusWord = packet_getU16(v + 1);
            d->flags2 |= DEV_F2_TALDSTATUS;
        }
    }
    return 0;
}

// The record is made before the walk, so a setup item from an unknown sender adds it even when its
// kind then takes none of the sub-items.
int dev_setSetup(uint32_t uid, const uint8_t *item)
{
    Device *d = dev_findOrAdd(uid);
    if (!d)
        return 0;
    SubItems walk = subItemsOf(item);
    uint8_t tag, n;
    const uint8_t *v;
    while (nextSubItem(&walk, &tag, &n, &v)) {
        // The kind is read per sub-item: it is the kind at the moment of decoding.
        switch (dev_kindOf(d->devID)) {
        case DEV_KIND_BASE:
            setupBase(d, tag, n, v);
            break;
        case DEV_KIND_TALD:
        case DEV_KIND_REZ:
            setupConsole(d, tag, n, v);
            break;
        case DEV_KIND_ZEM:
            setupZem(d, tag, n, v);
            break;
        default:
            break;
        }
    }
    return 0;
}

// An empty item is ignored. A one-byte item sets mode and leaves subMode unchanged.
int dev_setMode(uint32_t uid, const uint8_t *item)
{
    Device *d = dev_findOrAdd(uid);
    if (!d || item[0] < 1)
        return 0;
    d->mode = item[1];
    if (item[0] >= 2)
        d->subMode = item[2];
    return 0;
}

int dev_setLinkState(uint32_t uid, const uint8_t *item)
{
    Device *d = dev_findOrAdd(uid);
    if (!d)
        return 0;
    // Each linked UID is four bytes. A length of 10 gives two UIDs, and the two bytes left over
    // are ignored.
    int count = item[0] / 4;
    // The list holds 16 UIDs; further ones are not kept.
    if (count > DEV_LINKED_MAX)
        count = DEV_LINKED_MAX;
    d->linkedCount = static_cast<uint8_t>(count);
    bool changed = false;
    // Every slot is rewritten, so slots past the new count are zeroed and a shorter list leaves no
    // stale UIDs. Only UIDs that differ from their slot are printed, and the newline follows only
    // if one was.
    for (int i = 0; i < DEV_LINKED_MAX; i++) {
        uint32_t linked = 0;
        if (i < count) {
            linked = packet_getU32(item + 1 + 4 * i);
            if (linked != d->linkedUids[i]) {
                g_printf(" %08x", linked);
                changed = true;
            }
        }
        d->linkedUids[i] = linked;
    }
    if (changed)
        g_printf("\n");
    return 0;
}

int dev_setBatt(uint32_t uid, const uint8_t *item)
{
    Device *d = dev_findOrAdd(uid);
    // The battery level is the first value byte; an empty item leaves it unchanged.
    if (d && item[0] >= 1)
        d->batt = item[1];
    return 0;
}

int dev_setEBoard(uint32_t uid, uint8_t boards)
{
    Device *d = dev_findOrAdd(uid);
    if (!d)
        return 0;
    // Logged only when the board count changes.
    if (boards != d->boards)
        g_printf("Eboard %08X %d\n", d->devID, boards);
    d->boards = boards;
    return 0;
}

// Here `item` points at the tag byte, not the length. For example, a lead-tagged item of length 7
// takes states from item + 5, giving four channels, while length 3 or less gives channCount 0.
// Changes are logged only for TALD devices, one letter per changed channel, followed by the count.
int dev_setChann(uint32_t uid, const uint8_t *item)
{
    Device *d = dev_findOrAdd(uid);
    if (!d)
        return 0;
    int len = item[1];
    const uint8_t *states = item + 2;
    int count = len;
    if (item[0] == STATUS_TAG_CHANN_LEAD) {
        // Three leading bytes that carry no channel state; a shorter item has no channels.
        states += 3;
        count = len > 3 ? len - 3 : 0;
    }
    if (count > DEV_CHANN_MAX)
        count = DEV_CHANN_MAX;
    d->channCount = static_cast<uint8_t>(count);
    bool tald = dev_kindOf(d->devID) == DEV_KIND_TALD;
    int changes = 0;
    for (int i = 0; i < count; i++) {
        uint8_t v = states[i];
        if (tald && d->chann[i] != v) {
            if (changes == 0)
                g_printf("TALD change: ");
            g_printf(" %c[%02d]", getChannDir(v), i);
            changes++;
        }
        d->chann[i] = v;
    }
    if (changes > 0)
        g_printf("  (%d)\n", changes);
    return 0;
}

// The own kinds pick verM128, verFP, verM8 or verHand by position from VER_KIND_M128. The board
// kinds read the board index from the first value byte and the numbers after it. Example: {4, 1,
// a, b, c} for a board kind stores count 3 into extVer[1]. Any other kind stores nothing. An own
// item of length 0 stores count 0, which the texts treat as not known.
int dev_setVer(uint32_t uid, const uint8_t *item, int kind)
{
    Device *d = dev_findOrAdd(uid);
    if (!d)
        return 0;
    uint8_t len = item[0];
    DevVersion *ver = nullptr;
    const uint8_t *numbers = item + 1;
    uint8_t count = len;
    if (kind >= VER_KIND_M128 && kind <= VER_KIND_HAND) {
        DevVersion *own[] = {&d->verM128, &d->verFP, &d->verM8, &d->verHand};
        ver = own[kind - VER_KIND_M128];
    } else if (kind >= VER_KIND_EM128 && kind <= VER_KIND_EFP) {
        if (len < 1)
            return 0;
        uint8_t board = item[1];
        // Only boards 0 to 4 have a place in the record.
        if (board >= DEV_EXT_BOARDS)
            return 0;
        DevExtVersion *ext = &d->extVer[board];
        DevVersion *boardVer[] = {&ext->verEM128, &ext->verEM8, &ext->verEFP};
        ver = boardVer[kind - VER_KIND_EM128];
        numbers = item + 2;
        count = static_cast<uint8_t>(len - 1);
    }
    // A version with more numbers than the record holds is not taken.
    if (!ver || count > DEV_VER_NUMBERS)
        return 0;
    ver->count = count;
    memcpy(ver->num, numbers, count);
    return 0;
}

int dev_setError(uint32_t uid, const uint8_t *item)
{
    Device *d = dev_findOrAdd(uid);
    if (!d)
        return 0;
    uint16_t old = d->error;
    uint16_t word = 0;
    // A value of one or two bytes gives the word; any other length reads as 0, which clears the
    // error.
    if (item[0] == 1)
        word = item[1];
    else if (item[0] == 2)
        word = packet_getU16(item + 1);
    if (word != old) {
        // The word is stored before the texts are made because dev_getErrorStr reads it from the
        // record.
        d->error = word;
        char errText[96] = "Err=00";
        if (word != 0)
            dev_getErrorStr(uid, errText, sizeof errText);
        char pcmText[64] = "";
        dev_getPCMStr(uid, nullptr, pcmText, sizeof pcmText);
        time_t now = platform_timeOfDay();
        char when[32];
        // ctime_r's text ends in a newline, and the fallback "\n" keeps the log line ended when it
        // fails.
        if (!ctime_r(&now, when))
            g_strlcpy(when, "\n", sizeof when);
        g_printf(" Dev %08X %s %s %s", uid, errText, pcmText, when);
    }
    d->error = word;
    // The sync flag is logged only when it goes from clear to set.
    if (!(old & DEV_ERR_SYNC) && (word & DEV_ERR_SYNC))
        g_printf("Dev %08X SYNC FLAG\n", uid);
    return 0;
}
