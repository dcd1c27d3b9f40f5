/*
 * Builds text pieces of a device row and of log lines from a device record. Most writers append
 * through TextOut, which formats with g_vsnprintf and keeps len at the characters actually stored.
 * A cut text therefore stays NUL-terminated, and later appends to a full buffer add nothing.
 * Functions that take a UID look the record up with dev_findOrAdd, so asking about an unseen UID
 * adds it to the table.
 */
#include "devices/dev_brands.h"
#include "devices/dev_texts.h"

#include <cstdarg>
#include <glib.h>

#include "link/packet_structures.h"
#include "link/protocol_tags.h"
#include "platform/safe_text.h"

namespace {

// A text being written into a caller's buffer, never past its end.
struct TextOut {
    char *buf;
    size_t size;
    // Characters stored so far; below size whenever size is above 0.
    size_t len;
};

TextOut textOut(char *buf, size_t size)
{
    return TextOut{buf, size, 0};
}

void textAdd(TextOut *t, const char *format, ...) G_GNUC_PRINTF(2, 3);

void textAdd(TextOut *t, const char *format, ...)
{
    if (t->size == 0)
        return;
    size_t room = t->size - t->len;
    va_list args;
    va_start(args, format);
    int n = g_vsnprintf(t->buf + t->len, room, format, args);
    va_end(args);
    if (n < 0)
        return;
    // Example: size 8, len 5, adding "1234". Room is 3, so g_vsnprintf stores "12" and returns 4,
    // and len becomes 7. A further add has room 1, stores only the NUL and adds 0.
    t->len += static_cast<size_t>(n) < room ? static_cast<size_t>(n) : room - 1;
}

int written(const TextOut &t)
{
    return static_cast<int>(t.len);
}

struct ErrorBit {
    uint16_t bit;
    const char *name;
};

// Each name starts with a space so it can follow "Err=%02X" directly. Bit 0x40 has no name and
// shows only in the hex.
const ErrorBit ERROR_BITS[] = {
    {0x01, " ESTOP"}, {0x02, " LOADCELL"}, {0x04, " FP"},         {0x08, " POWER"},
    {0x10, " LINK"},  {0x20, " SAFETY"},   {0x80, " GROUP_STOP"},
};

// The mode indexes the table. Modes 5, 6 and anything above 8 read "[unknown". The bracket is
// closed by baseModeEnding, so mode 8 with subMode 9 gives "[PICKLE-PICKLE+CTRL]" and mode 0 with
// subMode 0 gives "[STANDALONE]".
const char *baseModeText(uint8_t mode)
{
    static const char *const texts[] = {"[STANDALONE", "[TALD", "[WIFI", "[SLAVE", "[MASTER",
                                        "[unknown",    "[unknown", "[ZEM", "[PICKLE"};
    return mode < G_N_ELEMENTS(texts) ? texts[mode] : "[unknown";
}

const char *baseModeEnding(uint8_t subMode)
{
    if (subMode == 8)
        return "-PICKLE]";
    if (subMode == 9)
        return "-PICKLE+CTRL]";
    return "]";
}

const char *localRemoteText(uint8_t mode)
{
    if (mode == 5)
        return "[LOCAL]";
    if (mode == 6)
        return "[REMOTE]";
    return "[unknown]";
}

// Channel 0 shows states other than M, U and D as 'P' when 0 and 'G' otherwise, instead of 'E'.
char channel0Dir(uint8_t state)
{
    char c = getChannDir(state);
    if (c != 'E')
        return c;
    return state == 0 ? 'P' : 'G';
}

bool known(const DevVersion &v)
{
    // A count of 0 means no version was received. A count above DEV_VER_NUMBERS is not a valid
    // count.
    return v.count >= 1 && v.count <= DEV_VER_NUMBERS;
}

void addVerList(TextOut *t, const DevVersion *ver)
{
    // Never more numbers than the record holds, whatever the count says.
    int count = ver->count < DEV_VER_NUMBERS ? ver->count : DEV_VER_NUMBERS;
    for (int i = 0; i < count; i++) {
        // A third number above 0x40 prints as its ASCII character, so {2, 14, 0x42} gives
        // "2.14.B.; ".
        if (i == 2 && ver->num[i] > 0x40)
            textAdd(t, "%c.", ver->num[i]);
        else
            textAdd(t, "%d.", ver->num[i]);
    }
    textAdd(t, "; ");
}

void addVersion(TextOut *t, const char *label, const DevVersion &v)
{
    if (!known(v))
        return;
    textAdd(t, "%s", label);
    addVerList(t, &v);
}

} // namespace

const char *dev_getProprietaryName(uint8_t brand)
{
    return dev_brandName(brand);
}

const char *dev_kindName(uint8_t devID)
{
    struct KindName {
        uint8_t kind;
        const char *name;
    };
    static const KindName NAMES[] = {
        {.kind = DEV_KIND_BASE, .name = "base"},     {.kind = DEV_KIND_TALD, .name = "tald"},
        {.kind = DEV_KIND_TALONE, .name = "talone"}, {.kind = DEV_KIND_QMVERDA, .name = "verda"},
        {.kind = DEV_KIND_ZORFQ, .name = "zorfq"},   {.kind = DEV_KIND_ZEM, .name = "zem"},
        {.kind = DEV_KIND_REZ, .name = "rez"},
    };
    // Only the kind nibble of devID is compared, so any brand matches.
    for (const KindName &k : NAMES)
        if (k.kind == dev_kindOf(devID))
            return k.name;
    return nullptr;
}

char getChannDir(uint8_t state)
{
    switch (state) {
    case DEV_CHANN_M:
        return 'M';
    case DEV_CHANN_UP:
        return 'U';
    case DEV_CHANN_DOWN:
        return 'D';
    default:
        return 'E';
    }
}

void dev_getChannStr(uint32_t uid, char *buf, size_t size)
{
    const Device *d = dev_findOrAdd(uid);
    // Only 1 to 63 channels are written. Example with nine channels all M: "M MMMM MMMM". The
    // space after channel 8 is left out because no channel follows it.
    if (!d || d->channCount == 0 || d->channCount > 63)
        return;
    TextOut t = textOut(buf, size);
    textAdd(&t, "%c", channel0Dir(d->chann[0]));
    if (d->channCount > 1)
        textAdd(&t, " ");
    for (int i = 1; i < d->channCount; i++) {
        textAdd(&t, "%c", getChannDir(d->chann[i]));
        if (i % 4 == 0 && i + 1 < d->channCount)
            textAdd(&t, " ");
    }
}

void dev_getModeStr(uint32_t uid, char *buf, size_t size)
{
    const Device *d = dev_findOrAdd(uid);
    if (!d)
        return;
    TextOut t = textOut(buf, size);
    uint8_t brand = dev_brandOf(d->devID);
    uint8_t kind = dev_kindOf(d->devID);
    // An unknown brand is shown as the whole devID in hex.
    if (const char *brandName = dev_getProprietaryName(brand))
        textAdd(&t, "%s ", brandName);
    else
        textAdd(&t, "%02X ", d->devID);

    uint8_t first = static_cast<uint8_t>(d->name[0]);
    // The name is shown only when flagged and its first byte is 1 to 127. safetext renders it into
    // a bounded local buffer before it is added.
    if ((d->flags2 & DEV_F2_NAME) && first >= 1 && first <= 127) {
        char name[safetext_size(DEV_NAME_LEN)];
        textAdd(&t, "%s ", safetext(name, sizeof name, d->name, DEV_NAME_LEN));
    }

    // The model number is one less than the channel count above 2, so five channels give VX-4D,
    // while two give VX-2D.
    int figure = d->channCount > 2 ? d->channCount - 1 : d->channCount;
    if (kind == DEV_KIND_BASE) {
        textAdd(&t, "Base %s%s", baseModeText(d->mode), baseModeEnding(d->subMode));
    } else if (brand == DEV_BRAND_TIMBERVALE && kind == DEV_KIND_TALONE) {
        textAdd(&t, "VX-1D");
    } else if (brand == DEV_BRAND_TIMBERVALE && kind == DEV_KIND_TALD) {
        textAdd(&t, "VX-%dD", figure);
    } else if (kind == DEV_KIND_TALONE) {
        textAdd(&t, "TAL One");
    } else if (kind == DEV_KIND_TALD) {
        textAdd(&t, "TALD");
    } else if (kind == DEV_KIND_ZEM) {
        textAdd(&t, "ZEM");
    } else if (kind == DEV_KIND_QMVERDA) {
        textAdd(&t, "QM VERDA");
    } else if (kind == DEV_KIND_ZORFQ) {
        if (d->channCount > 1)
            textAdd(&t, "ZOR%d-FQ%d ", d->channCount - 1, d->channCount - 1);
        else
            textAdd(&t, "ZOR-FQ ");
        textAdd(&t, "%s", localRemoteText(d->mode));
    } else if (kind == DEV_KIND_REZ) {
        if (brand == DEV_BRAND_TIMBERVALE)
            textAdd(&t, "VX-%dD", figure);
        else
            textAdd(&t, "REZ%d", figure);
    } else {
        textAdd(&t, "UNKNOWN");
    }
}

int getVerStr(char *buf, size_t size, const DevVersion *ver)
{
    TextOut t = textOut(buf, size);
    addVerList(&t, ver);
    // The count is the characters stored, which is less than the full text when it was cut.
    return written(t);
}

int dev_getVersionNumber(const DevVersion *v, char *text, size_t size)
{
    text[0] = 0;
    size_t n = 0;
    // n adds up g_snprintf's uncut lengths, so once the text is cut n reaches size and the loop
    // stops. A count above DEV_VER_NUMBERS writes nothing. Example: {4, 3} gives "4.3".
    for (int i = 0; v->count <= DEV_VER_NUMBERS && i < v->count && n < size; i++) {
        // A letter in third place ("1.1.B.3") as the list shows it.
        if (i == 2 && v->num[i] > 0x40)
            n += static_cast<size_t>(g_snprintf(text + n, size - n, ".%c", v->num[i]));
        else
            n += static_cast<size_t>(g_snprintf(text + n, size - n, i ? ".%d" : "%d", v->num[i]));
    }
    return text[0] != 0;
}

int dev_getVerStr(uint32_t uid, char *buf, size_t size)
{
    const Device *d = dev_findOrAdd(uid);
    if (!d)
        return 0;
    TextOut t = textOut(buf, size);
    // These tests are for a nonzero count, not a known one. The plain " ver=" label is used when
    // the other three counts are all 0.
    bool others = d->verFP.count || d->verM8.count || d->verHand.count;
    addVersion(&t, others ? " verM128=" : " ver=", d->verM128);
    addVersion(&t, " verFP=", d->verFP);
    addVersion(&t, " verM8=", d->verM8);
    if (known(d->verHand)) {
        addVersion(&t, " verHand=", d->verHand);
        if (d->batt)
            textAdd(&t, "Batt.=%2.2fV", d->batt * 0.01 * 65 / 18);
    }
    // Only board 0's extension versions are shown, whatever the board count.
    if (d->boards) {
        const DevExtVersion &board0 = d->extVer[0];
        addVersion(&t, " verEM128=", board0.verEM128);
        addVersion(&t, " verEM8=", board0.verEM8);
        addVersion(&t, " verEFP=", board0.verEFP);
    }
    return written(t);
}

void dev_getLinkStateStr(uint32_t uid, char *buf, size_t size)
{
    const Device *d = dev_findOrAdd(uid);
    if (!d || d->linkedCount == 0)
        return;
    TextOut t = textOut(buf, size);
    textAdd(&t, "Link:");
    // Also bounded by DEV_LINKED_MAX, whatever linkedCount says.
    for (int i = 0; i < d->linkedCount && i < DEV_LINKED_MAX; i++)
        textAdd(&t, " %08X", d->linkedUids[i]);
}

int dev_getErrorStr(uint32_t uid, char *buf, size_t size)
{
    const Device *d = dev_findOrAdd(uid);
    if (!d || d->error == 0)
        return 0;
    TextOut t = textOut(buf, size);
    // %02X is a minimum width, so words above 0xFF print with more digits.
    textAdd(&t, "Err=%02X", d->error);
    for (const ErrorBit &e : ERROR_BITS)
        if (d->error & e.bit)
            textAdd(&t, "%s", e.name);
    return written(t);
}

int dev_getPCMStr(uint32_t uid, const uint8_t *block, char *buf, size_t size)
{
    // A caller's block is read as given, and `uid` is then not used.
    if (!block) {
        const Device *d = dev_findOrAdd(uid);
        if (!d || d->pcm[0] == 0)
            return 0;
        block = d->pcm;
    }
    TextOut t = textOut(buf, size);
    const uint8_t *volts = block + PCM_OFS_VOLTS;
    // The version is two bytes at PCM_OFS_VERSION, and three 16-bit voltages follow from
    // PCM_OFS_VOLTS.
    textAdd(&t, "PCM=%d.%d. (%dV %dV %dV)", block[PCM_OFS_VERSION], block[PCM_OFS_VERSION + 1],
            packet_getU16(volts), packet_getU16(volts + 2), packet_getU16(volts + 4));
    return written(t);
}
