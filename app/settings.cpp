/*
 * Fills the global `cfg` from an INI file through inih. ini_handler maps [MAINSCREEN] keys to
 * integer fields through the `switches` table of member pointers, and maps the [PROPRIETARY] name
 * list to brand codes. settings_loadFirst tries candidate files in order, clearing `cfg` before
 * each one. It refuses a file that is not regular or that others may change, and falls back to
 * settings_applyDefaults when nothing is read.
 */
#include "app/settings.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <glib.h>
#include <glib/gprintf.h>
#include <sys/stat.h>
#include <unistd.h>
#include "app/inih.h"
#include "devices/dev_brands.h"
#include "app/xdg_dirs.h"
#include "platform/regular_file.h"

Settings cfg;

namespace {
// One [MAINSCREEN] key and the Settings field its atoi value goes into.
struct Switch {
    const char *key;
    int32_t Settings::*field;
};

const Switch switches[] = {
    {"discovery", &Settings::discovery},     {"identify", &Settings::identify},
    {"setup_device", &Settings::setup_device}, {"service", &Settings::service},
    {"learn", &Settings::learn},             {"test_relay", &Settings::test_relay},
    {"update_fw", &Settings::update_fw},     {"board", &Settings::board},
    {"generate_uid", &Settings::generate_uid}, {"proprietary", &Settings::proprietary},
};

void addBrands(Settings *s, const char *value)
{
    const char *p = value;
    while (*p) {
        while (*p == ' ')
            p++;
        size_t len = strcspn(p, " ");
        if (len == 0)
            break;
        for (const DevBrand &b : DEV_BRANDS) {
            // A word matching no DEV_BRANDS entry is skipped. The count test stops at 15 codes,
            // the size of proprietaryCodes, and a word given twice is stored twice.
            if (b.word && strlen(b.word) == len && strncmp(p, b.word, len) == 0 &&
                s->proprietaryCount <= 14) {
                s->proprietaryCodes[s->proprietaryCount++] = b.code;
                break;
            }
        }
        p += len;
    }
}
} // namespace

int ini_handler(void *user, const char *section, const char *name, const char *value)
{
    Settings *s = static_cast<Settings *>(user);
    if (strcmp(section, "MAINSCREEN") == 0) {
        for (const Switch &sw : switches) {
            if (strcmp(name, sw.key) == 0) {
                // A value with no leading number, such as "yes", gives 0.
                s->*sw.field = atoi(value);
                return 1;
            }
        }
        // An unknown key in [MAINSCREEN], or any pair in another section, is not taken.
        return 0;
    }
    if (strcmp(section, "PROPRIETARY") == 0 && strcmp(name, "name") == 0) {
        addBrands(s, value);
        return 1;
    }
    return 0;
}

int settings_brandCode(const char *word)
{
    return dev_brandByWord(word);
}

void settings_applyDefaults(Settings *s)
{
    s->discovery = 1;
    s->identify = 1;
    s->setup_device = 1;
    s->service = 1;
    s->learn = 0;
    s->test_relay = 1;
    s->update_fw = 1;
    s->board = 0;
    s->proprietary = 0;
    s->generate_uid = 0;
}

namespace {

// Why a settings file must not be trusted, as OpenSSH judges its configuration: null
// when it may be read. A file others can change would change the devices (the automatic
// OEM naming) for whoever starts Torvane beside it.
const char *settings_distrust(const struct stat &st)
{
    // A file owned by root or by the running user passes the owner test.
    if (st.st_uid != getuid() && st.st_uid != 0)
        return "it is owned by another user";
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return "others than its owner may write it";
    return nullptr;
}

} // namespace

int settings_loadFirst(const char *const *files, int count)
{
    bool refused = false;
    // A refusal ends the search: later candidates are not tried and the defaults apply, so a
    // refused working-directory file does not fall through to the user's.
    for (int i = 0; i < count && !refused; i++) {
        memset(&cfg, 0, sizeof cfg);
        struct stat st;
        FILE *f = regularfile_open(files[i], &st);
        const char *refusal = nullptr;
        // A null file with any other errno, such as a file that is not there, is not a refusal,
        // and the next candidate is tried.
        if (!f && errno == EINVAL)
            refusal = "it is not a regular file";
        else if (f)
            refusal = settings_distrust(st);
        if (refusal) {
            if (f)
                fclose(f);
            char *full = g_canonicalize_filename(files[i], nullptr);
            g_printf("Settings file \"%s\" refused: %s; the defaults apply.\n", full, refusal);
            g_free(full);
            refused = true;
            continue;
        }
        if (!f)
            continue;
        ini_parse_file(f, ini_handler, &cfg);
        fclose(f);
        // A start from the desktop menu has no telling working directory: name the file.
        char *full = g_canonicalize_filename(files[i], nullptr);
        g_printf("Settings from \"%s\"\n", full);
        g_free(full);
        return i;
    }
    // With count 0 the loop never cleared `cfg`, so it is cleared here in every case before the
    // defaults go in, leaving proprietaryCount at 0.
    memset(&cfg, 0, sizeof cfg);
    if (!refused)
        g_printf("Can't load \"setup.ini\"\n");
    settings_applyDefaults(&cfg);
    return -1;
}

void settings_load(const char *file)
{
    settings_loadFirst(&file, 1);
}

char *settings_userFile(const char *configDir)
{
    return g_build_filename(configDir, "torvane", "setup.ini", nullptr);
}

int settings_loadStartup()
{
    // The working directory first: peers and existing installs keep the file beside them.
    char *configHome = xdg_configHome();
    char *user = settings_userFile(configHome);
    g_free(configHome);
    const char *files[] = {"setup.ini", user};
    int found = settings_loadFirst(files, 2);
    g_free(user);
    return found;
}
