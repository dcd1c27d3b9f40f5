/*
 * Builds the device list's row texts from the device table and decides what the window shows.
 * window_tickRowChanged keeps a memo of each row's record so an unchanged row costs one
 * comparison. window_rowsForget and window_reset shrink that memo. Each tick runs window_autoset
 * before any text is made.
 */
#include "app/window_logic.h"

#include <cstring>
#include <glib/gprintf.h>

#include "cable/ftdi.h"
#include "commands/app_genUid.h"
#include "devices/dev_texts.h"
#include "platform/ftlib.h"
#include "platform/safe_text.h"
#include "torvane_version.h"

int32_t dev_rd_lock;

namespace {

// What each row of the list shows, by row index: the record as it was when its text was
// written (with the two tick counters cleared, as they change every tick) and whether it
// counted as lost. Rows 0 .. shownRows-1 hold such a memo. The texts are a function of
// exactly this, so a record equal to its memo needs no new text.
Device shown[DEV_MAX];
uint8_t shownLost[DEV_MAX];
int shownRows = 0;

void rowText(const Device *d, int lost, char *out, size_t size)
{
    char chann[106] = {0};
    char ver[300] = {0};
    char link[300] = {0};
    char mode[150] = {0};
    char err[300] = {0};
    char pcm[300] = {0};
    uint32_t uid = d->uid;
    // A lost device shows "Dev. LOST" in place of its channel text, and the other parts are still
    // read.
    if (lost)
        g_strlcpy(chann, "Dev. LOST", sizeof chann);
    else
        dev_getChannStr(uid, chann, sizeof chann);
    dev_getVerStr(uid, ver, sizeof ver);
    dev_getLinkStateStr(uid, link, sizeof link);
    dev_getModeStr(uid, mode, sizeof mode);
    dev_getErrorStr(uid, err, sizeof err);
    dev_getPCMStr(uid, nullptr, pcm, sizeof pcm);
    if (link[0])
        g_snprintf(out, size, "%08X %s %s %s\n %s\n %s %s", uid, mode, ver, pcm, link, chann, err);
    else
        g_snprintf(out, size, "%08X %s %s %s\n %s %s", uid, mode, ver, pcm, chann, err);
}

} // namespace

void getDeviceText(const Device *d, char *out, size_t size)
{
    rowText(d, dev_isLost(d->uid), out, size);
}

void window_autoset(Device *d)
{
    // The count stops at AUTOSET_TICKS, so once no further send is due, this check returns at once
    // every tick.
    if (cfg.proprietaryCount != 1 || dev_brandOf(d->devID) != 0 || d->autosetCount >= AUTOSET_TICKS)
        return;
    if (++d->autosetCount < AUTOSET_TICKS)
        return;
    g_printf("Autoset proprietary\n");
    // A return of 0 restarts the count, so another send follows AUTOSET_TICKS ticks later. Any
    // other return leaves the count at AUTOSET_TICKS.
    if (app_sendProprietary(d->uid, cfg.proprietaryCodes[0]) == 0)
        d->autosetCount = 0;
}

int window_tickRow(int index, char *out, size_t size)
{
    if (index < 0 || index >= DEV_MAX)
        return 0;
    Device *d = &getDevicesArray()[index];
    if (d->uid == 0)
        return 0;
    window_autoset(d);
    getDeviceText(d, out, size);
    return 1;
}

int window_tickRowChanged(int index, int force, char *out, size_t size)
{
    if (index < 0 || index >= DEV_MAX)
        return WINDOW_ROW_END;
    Device *d = &getDevicesArray()[index];
    if (d->uid == 0)
        return WINDOW_ROW_END;
    window_autoset(d);
    const int lost = dev_isLost(d->uid);
    Device now = *d;
    // Both counters move every tick, and left in, no record would ever equal its memo.
    now.lostCount = 0;
    now.autosetCount = 0;
    if (!force && index < shownRows && shownLost[index] == lost &&
        memcmp(&now, &shown[index], sizeof now) == 0)
        return WINDOW_ROW_SAME;
    rowText(d, lost, out, size);
    // The memo grows only at its end. With shownRows 3, index 3 is stored and shownRows becomes 4,
    // while index 5 gets its text but no memo, so its text is written again next tick.
    if (index <= shownRows) {
        shown[index] = now;
        shownLost[index] = static_cast<uint8_t>(lost);
        if (index == shownRows)
            shownRows++;
    }
    return WINDOW_ROW_CHANGED;
}

void window_rowsForget(int from)
{
    // Only shrinks the memo: a `from` at or past shownRows changes nothing.
    if (from >= 0 && from < shownRows)
        shownRows = from;
}

int window_rowMatches(const char *rowText, const char *key)
{
    if (!rowText || !key)
        return 0;
    // Both sides are case-folded, so the key "1a00" finds a row starting "1A000001".
    gchar *text = g_utf8_casefold(rowText, -1);
    gchar *wanted = g_utf8_casefold(key, -1);
    const int found = strstr(text, wanted) != nullptr;
    g_free(text);
    g_free(wanted);
    return found;
}

int window_proprietaryVisible(const Settings *c, uint32_t selected)
{
    if (c->proprietaryCount == 0)
        return 0;
    // With one brand and the switch off, the button follows the selected device and shows only
    // when that device is unbranded.
    if (c->proprietary || c->proprietaryCount >= 2)
        return 1;
    // UID 0 marks an empty record, not a device.
    const Device *d = selected ? getDevUID(selected) : nullptr;
    return d && dev_brandOf(d->devID) == 0;
}

void getTitle(char *out, size_t size)
{
    int len = g_snprintf(out, size, "Torvane %s.", window_version());
    const char *serial = getOpenedSerial();
    // Nothing is appended without a serial, or when the version part already filled or overflowed
    // `out`.
    if (!serial[0] || len < 0 || static_cast<size_t>(len) >= size)
        return;
    // Both come from the cable's USB strings.
    char safeSerial[safetext_size(FT_SERIAL_SIZE)];
    char safeDescription[safetext_size(FT_DESCRIPTION_SIZE)];
    g_snprintf(out + len, size - len, " (%s - sn:%s)",
               safetext_str(safeDescription, sizeof safeDescription, getOpenedDesciption()),
               safetext_str(safeSerial, sizeof safeSerial, serial));
}

const char *window_version()
{
    return TORVANE_VERSION;
}

void window_reset()
{
    dev_rd_lock = 0;
    shownRows = 0;
}
