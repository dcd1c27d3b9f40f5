// The cable backends behind the cable library: tty, sim, ftdi, replay. Each one lists
// its cables by index and drives an open cable through an opaque handle.
#pragma once
#include "platform/ftlib.h"

struct CableInfo {
    FT_DWORD flags, type, id, locId;
    char serial[FT_SERIAL_SIZE];
    char description[FT_DESCRIPTION_SIZE];
};

struct CableBackend {
    const char *name;
    FT_STATUS (*libraryVersion)(FT_DWORD *version);
    // Refreshes the backend's list of cables; the count of cables listed.
    FT_STATUS (*list)(FT_DWORD *count);
    // Details of cable `index` of the last listing.
    FT_STATUS (*info)(FT_DWORD index, CableInfo *out);
    FT_STATUS (*open)(const char *serial, FT_HANDLE *handle);
    FT_STATUS (*reset)(FT_HANDLE handle);
    FT_STATUS (*setTimeouts)(FT_HANDLE handle, FT_DWORD readMs, FT_DWORD writeMs);
    FT_STATUS (*setBaudRate)(FT_HANDLE handle, FT_DWORD baud);
    FT_STATUS (*setDataCharacteristics)(FT_HANDLE handle, uint8_t bits, uint8_t stopBits,
                                        uint8_t parity);
    FT_STATUS (*setLatencyTimer)(FT_HANDLE handle, uint8_t ms);
    FT_STATUS (*write)(FT_HANDLE handle, const void *bytes, FT_DWORD count, FT_DWORD *written);
    FT_STATUS (*status)(FT_HANDLE handle, FT_DWORD *rxQueue, FT_DWORD *txQueue, FT_DWORD *events);
    FT_STATUS (*read)(FT_HANDLE handle, void *bytes, FT_DWORD count, FT_DWORD *read);
    FT_STATUS (*close)(FT_HANDLE handle);
    // The break in front of a frame, as the kernel's break_ctl: on, the line is held low;
    // off, it is back at the line's speed. Null: cable_emulatedBreak, what every FTDI-style
    // chip can do.
    FT_STATUS (*setBreak)(FT_HANDLE handle, bool on) = nullptr;
    // True when the cables are ports of the kernel's own serial drivers: advice to unload
    // ftdi_sio and usbserial would take away the very port asked for.
    bool kernelDriver = false;
};

// The break as the backends make it by default, through their own calls: on, the line at
// 9600 baud and one zero byte written; off, the line's speed again (platform/line_settings.h).
FT_STATUS cable_emulatedBreak(const CableBackend *backend, FT_HANDLE handle, bool on);

// Chooses the backend from a TORVANE_CABLE value (null or empty: ftdi).
// Returns 0; -1 when the value has none of the accepted forms; -2 when the backend refused
// its argument (it has printed why on stderr). Nothing changes on failure.
int platform_cableSelect(const char *value);
// Installs a backend directly (tests, fakes).
void platform_cableUse(const CableBackend *backend);
const CableBackend *platform_cableBackend();
// Why the last open was refused, as the backend said it on the console ("" when it said
// nothing); cleared at each open. For front ends whose console log is not shown.
const char *platform_cableRefusal();
// Keeps `text` (cut to 255 characters) as the reason of the open being refused.
void platform_cableSetRefusal(const char *text);
// The line that names the accepted forms of TORVANE_CABLE.
const char *platform_cableUsage();

// Backend constructors. Each takes the text after "name:" (may be null) and returns
// null when it cannot be used with that argument, after one line on stderr saying why.
const CableBackend *tty_backend(const char *arg);
const CableBackend *sim_backend(const char *arg);
const CableBackend *ftdi_backend(const char *arg);
const CableBackend *replay_backend(const char *arg);
