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

// The choices the setup offers: device addresses 0 to 47, front-panel mute times 0 to 3.
enum { DEVFILE_ADDRESSES = 48, DEVFILE_FPMUTES = 4 };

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
};

// inih handler; `user` is an McSetupFile. Takes only [DEV_MC] keys spelled exactly;
// 1 for a key it stored, 0 otherwise.
int setupMC_ini_handler(void *user, const char *section, const char *name, const char *value);
// Hexadecimal digits from the start of `text` (at most nine); 0 for none.
uint32_t strUID(const char *text);
// Reads the numbers of a groups value into `groups` (at most DEV_GROUPS_MAX); any
// non-digit separates them, a line feed ends the list. Returns how many were read.
int devfile_parseGroups(const char *value, uint8_t *groups);

// Clears `rec` and reads `path` into it: inih's result (0, -1 when the file cannot be
// opened, else the first line that was not taken).
int devfile_load(const char *path, McSetupFile *rec);

// Writes the file text for device `d` with the setup values of `values` into `buffer`
// (NUL-terminated). Its length, or -1 when it does not fit `size`.
int devfile_format(const Device *d, const McSetupFile *values, char *buffer, size_t size);

// Replaces the file `path` with `length` bytes of `data` through a temporary file beside
// it, so a failed save leaves the old file as it was. The count written, or -1.
int devfile_write(const char *path, const char *data, int length);

// Like devfile_load, but strict about the text: 0 when every line is a section, a comment
// or a key this format knows ([APP] major and minor, the [DEV_MC] keys); -1 when the file
// cannot be opened; else the number of the first line that is none of these.
int devfile_loadChecked(const char *path, McSetupFile *rec);

// Applies the values a load read to the setup `s` of device `d`, as the setup dialog's Load
// does: autoreset, address, front-panel mute time and groups, each only when the file holds
// it and the device has reported it; an address or mute time outside the offered choices is
// left out. The name is never applied. Returns the keys applied, as bits 1 << DEVFILE_*.
int devfile_apply(const McSetupFile *f, const Device *d, McSetup *s);

// The values a save writes for device `d` as it reports them now (what the setup dialog
// shows before any edit): its autoreset, address, mute time, name and groups.
void devfile_valuesFromDevice(const Device *d, McSetupFile *values);
