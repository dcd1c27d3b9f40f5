// The device setup file (*.dev): a motor controller's setup as INI text, written from the
// setup dialog's values and read back through inih.
#pragma once
#include <cstddef>
#include <cstdint>

#include "commands/setup_records.h"
#include "devices/devices.h"
#include "torvane_version.h"

// The program version the file records in its [APP] section.
enum { DEVFILE_APP_MAJOR = TORVANE_VERSION_MAJOR, DEVFILE_APP_MINOR = TORVANE_VERSION_MINOR };

// The choices the setup offers: device addresses 0 to 47, front-panel mute times 0 to 3,
// groups 1 to 24 for a channel (0: unused), at most 64 channels.
enum {
    DEVFILE_ADDRESSES = 48,
    DEVFILE_FPMUTES = 4,
    DEVFILE_GROUP_TOP = 24,
    DEVFILE_CHANNELS_MAX = DEV_GROUPS_MAX - 1
};

// Keys of [DEV_MC], in the order of McSetupFile::present.
enum {
    DEVFILE_UID,
    DEVFILE_MAJOR,
    DEVFILE_MINOR,
    DEVFILE_CHANNELS,
    DEVFILE_AUTORESET,
    DEVFILE_ADDRESS,
    DEVFILE_FPMUTETIME,
    DEVFILE_NAME,
    DEVFILE_GROUPS,
    DEVFILE_KEYS
};

// What a load read, or what a save writes (the save uses the setup values and ignores
// uid, major, minor, channels and present: those come from the device record).
struct McSetupFile {
    uint32_t uid;
    int32_t major;
    int32_t minor;
    int32_t channels;
    uint8_t groups[DEV_GROUPS_MAX];
    uint8_t autoreset;
    uint8_t address;
    char name[DEV_NAME_LEN];
    uint8_t fpmutetime;
    int32_t present[DEVFILE_KEYS]; // 1 when the key was read
    int32_t line[DEVFILE_KEYS];    // the line it was read from
    int32_t groupCount;            // group entries the file gives
};

// Why a file is refused: its line and "key = \"value\": reason" (or the reason alone).
enum { DEVFILE_PROBLEM_SIZE = 200 };
struct DevfileProblem {
    int line;
    char text[DEVFILE_PROBLEM_SIZE];
};

// Reads and checks the setup file `path` into `rec` (cleared first). Every value must be
// a number within its range (uid: 1 to 8 hexadecimal digits; groups: numbers 0 to 24
// separated by blanks or commas, no more than the file's channels), and no key may be
// given twice. `strict` also refuses any line that is not a section, a comment or a key
// of this format. Returns 0 when the file is fine, -1 when it cannot be opened (errno
// tells why), else the line of the first problem, described in `problem`.
int devfile_read(const char *path, McSetupFile *rec, bool strict, DevfileProblem *problem);
// The same for `length` bytes of file text held in memory.
int devfile_readText(const char *text, size_t length, McSetupFile *rec, bool strict,
                     DevfileProblem *problem);

// Whether device `d` can take the groups of `f`: 0, or the line of the groups key when
// the file gives more group entries than the device has channels (described in `problem`).
int devfile_checkDevice(const McSetupFile *f, const Device *d, DevfileProblem *problem);

// "path:line: text", the one line that tells the user why a file was refused (g_free it).
char *devfile_problemLine(const char *path, const DevfileProblem *problem);

// Writes the file text for device `d` with the setup values of `values` into `buffer`
// (NUL-terminated). Its length, or -1 when it does not fit `size`.
int devfile_format(const Device *d, const McSetupFile *values, char *buffer, size_t size);

// Replaces the regular file `path` (or creates it) with `length` bytes of `data` through
// a temporary file beside it, so a failed save leaves the old file as it was. A symbolic
// link is followed: its target is replaced and the link stays. Anything else that is not a
// regular file (a FIFO, a device node, a directory, a socket) is refused untouched. The
// count written, or -1 with the reason in `why` (may be null; DEVFILE_WHY_SIZE holds any).
enum { DEVFILE_WHY_SIZE = 600 };
int devfile_write(const char *path, const char *data, int length, char *why, size_t whySize);

// Whether `path` may be saved to, without writing: 0, or -1 with the reason in `why`.
int devfile_writable(const char *path, char *why, size_t whySize);

// Applies the values a load read to the setup `s` of device `d`, as the setup dialog's Load
// does: autoreset, address, front-panel mute time and groups, each only when the file holds
// it and the device has reported it; an address or mute time outside the offered choices is
// left out. The name is never applied. Returns the keys applied, as bits 1 << DEVFILE_*.
int devfile_apply(const McSetupFile *f, const Device *d, McSetup *s);

// The values a save writes for device `d` as it reports them now (what the setup dialog
// shows before any edit): its autoreset, address, mute time, name and groups.
void devfile_valuesFromDevice(const Device *d, McSetupFile *values);
