// What the main window's 50 ms tick decides without touching a widget: the row texts of
// the device list, the automatic OEM naming, the PROPRIETARY visibility and the title.
#pragma once
#include <cstddef>
#include <cstdint>

#include "app/settings.h"
#include "devices/devices.h"

enum {
    ROW_TEXT_SIZE = 2048,      // holds the longest row getDeviceText writes
    TITLE_SIZE = 256,
    AUTOSET_TICKS = 50,        // ticks before an unbranded device is named automatically
};

// 1 while the tick rewrites the list. Only a flag: the window runs in one thread, so no
// action can find it set.
extern int32_t dev_rd_lock;

// The row text of record `d` (its UID non-zero): two lines, three when it reports locked
// links. Counts one tick against the device's lost counter.
void getDeviceText(const Device *d, char *out, size_t size);
// Automatic OEM naming of record `d`, one tick: with exactly one brand configured, an
// unbranded device is sent that brand on its AUTOSET_TICKS-th tick, and again
// AUTOSET_TICKS ticks later while the send fails.
void window_autoset(Device *d);
// The tick's work for row `index` (0-based): naming, then its text into `out`. 0 when the
// record is empty or beyond the table, so the walk stops there; 1 otherwise.
int window_tickRow(int index, char *out, size_t size);
// What window_tickRowChanged did with a row.
enum {
    WINDOW_ROW_END = 0,      // no record at this index: the table ends before it
    WINDOW_ROW_CHANGED = 1,  // the row's text is in `out`: write it
    WINDOW_ROW_SAME = 2,     // the row shows this already; nothing was written to `out`
};
// The tick's work for row `index` as the list keeps it: naming and the lost count as
// window_tickRow, but the text only when what the row shows would change since the last
// text this function gave for the index, or when `force` (a row just added). So a tick
// costs little for rows that stay the same, however many there are.
int window_tickRowChanged(int index, int force, char *out, size_t size);
// The rows from index `from` on are gone from the list: their next text is written anew.
void window_rowsForget(int from);
// Whether a row's text holds `key`, whatever the case: how typing in the list finds a
// device by UID, name, brand or model.
int window_rowMatches(const char *rowText, const char *key);
// Whether the PROPRIETARY button shows for the settings `c` and the selected device.
int window_proprietaryVisible(const Settings *c, uint32_t selected);
// "Torvane 1.22." and, with a cable open, " (description - sn:serial)".
void getTitle(char *out, size_t size);
// The program's version, the build's project version: "1.22".
const char *window_version();
// The window state's values at start-up.
void window_reset();
