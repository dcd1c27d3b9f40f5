// The settings record read once from setup.ini.
#pragma once
#include <cstdint>

struct Settings {
    int32_t discovery;
    int32_t identify;
    int32_t setup_device;
    int32_t service;
    int32_t learn;
    int32_t test_relay;
    int32_t update_fw;
    int32_t board;
    int32_t generate_uid;
    int32_t proprietary;
    uint8_t proprietaryCount;
    uint8_t proprietaryCodes[15];
};

extern Settings cfg;

// inih handler for setup.ini; `user` is a Settings record. 1 when the pair was taken.
int ini_handler(void *user, const char *section, const char *name, const char *value);
// The OEM brand code of a brand word of the [PROPRIETARY] list (QRB, TMV, VORNA; any
// letter case), or -1 when the word names none.
int settings_brandCode(const char *word);
// The values in force when setup.ini cannot be opened.
void settings_applyDefaults(Settings *s);
// settings_loadFirst with the one file `file`.
void settings_load(const char *file);
// Clears `cfg` and reads the first of the `count` files that can be opened, logging its
// full path ("Settings from \"PATH\""); the defaults and "Can't load \"setup.ini\"" when
// none can. A file that is not a regular one, is owned by another user (root excepted) or
// may be written by others than its owner is refused with one line saying why, and the
// defaults apply. Returns the index of the file read, -1 when none was.
int settings_loadFirst(const char *const *files, int count);
// The user's own setup file under `configDir` (normally g_get_user_config_dir(), i.e.
// $XDG_CONFIG_HOME or ~/.config): configDir/torvane/setup.ini, newly allocated (g_free).
char *settings_userFile(const char *configDir);
// Start-up: setup.ini of the working directory, else the user's own (settings_userFile).
// Returns 0 for the working directory's, 1 for the user's, -1 for none (the defaults).
int settings_loadStartup();
