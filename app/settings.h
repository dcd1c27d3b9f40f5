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
// Clears `cfg` and reads `file` into it; the defaults when it cannot be opened
// (console line "Can't load \"setup.ini\"").
void settings_load(const char *file);
