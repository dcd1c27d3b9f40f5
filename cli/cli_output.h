// What torvane-cli prints: the device table as text or JSON, the lines of a watch, and the
// core's pending message as one plain line.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "devices/devices.h"

// The device table, one line per device under a header; nothing at all when it is empty.
// `lost(uid)` says whether a device counts as lost.
void cli_printTable(FILE *out, int (*lost)(uint32_t uid));
// The device table as a JSON array (an empty one when no device was heard).
void cli_printJson(FILE *out, int (*lost)(uint32_t uid));

// Watch events.
enum CliEvent {
    CLI_EVENT_NEW,      // first heard
    CLI_EVENT_LOST,     // counts as lost
    CLI_EVENT_BACK,     // heard again after it was lost
    CLI_EVENT_MODE,     // mode or sub-mode changed
    CLI_EVENT_ERROR,    // error word changed
};
// One watch line for device `d`: local time with milliseconds and UTC offset
// (`timeOfDayMs`, ms since the epoch), UID, event and what describes it; one JSON object per line with `json`.
void cli_printEvent(FILE *out, int json, int64_t timeOfDayMs, const Device *d, CliEvent event);

// A line of a watch for the cable: pulled (`attached` 0) or back, with its serial number
// (may be null); with `json` an object with "event" "cable_lost" or "cable_back".
void cli_printCableEvent(FILE *out, int json, int64_t timeOfDayMs, int attached,
                         const char *serial);

// Room for a version as dev_getVersionNumber writes it.
enum { CLI_VERSION_TEXT = 32 };

// An argument echoed in a message: control characters escaped, cut after 40 bytes with
// its length said. Returns `out`.
enum { CLI_ARG_SHOWN = 200 };
const char *cli_argText(char *out, size_t size, const char *arg);

// The pending message of the core's message slot (Pango markup) as one plain line: the
// markup undone, its lines joined as sentences. Empty when none is pending.
void cli_messageLine(char *out, size_t size);
