// Picks the cable backend from TORVANE_CABLE once at start-up.
#include <cstring>
#include <glib.h>

#include "platform/cable_backend.h"

namespace {
// Null until a select or use; platform_cableBackend then falls back to ftdi.
const CableBackend *current = nullptr;
// 256 bytes, so g_strlcpy keeps 255 characters; a null text empties it.
char refusal[256];
} // namespace

const char *platform_cableRefusal()
{
    return refusal;
}

void platform_cableSetRefusal(const char *text)
{
    g_strlcpy(refusal, text ? text : "", sizeof refusal);
}

const char *platform_cableUsage()
{
    return "TORVANE_CABLE must be one of: ftdi (the default), tty:PATH[,PATH...], sim, sim:FILE, "
           "replay:FILE\n";
}

// "tty:" or "sim:" with nothing after it, like any unknown word, gives -1 without calling a
// constructor. On -1 or -2, current keeps its previous backend.
int platform_cableSelect(const char *value)
{
    const CableBackend *chosen = nullptr;
    bool known = true;
    if (!value || !value[0] || strcmp(value, "ftdi") == 0) {
        chosen = ftdi_backend(nullptr);
    } else if (strcmp(value, "sim") == 0) {
        chosen = sim_backend(nullptr);
    } else if (strncmp(value, "sim:", 4) == 0 && value[4]) {
        chosen = sim_backend(value + 4);
    } else if (strncmp(value, "tty:", 4) == 0 && value[4]) {
        chosen = tty_backend(value + 4);
    } else if (strncmp(value, "replay:", 7) == 0 && value[7]) {
        chosen = replay_backend(value + 7);
    } else {
        known = false;
    }
    if (!chosen)
        return known ? -2 : -1;
    current = chosen;
    return 0;
}

void platform_cableUse(const CableBackend *backend)
{
    current = backend;
}

const CableBackend *platform_cableBackend()
{
    if (!current)
        current = ftdi_backend(nullptr);
    return current;
}
