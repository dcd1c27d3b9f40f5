#include "app/xdg_dirs.h"

#include <glib.h>

char *xdg_dir(const char *variable, const char *underHome)
{
    // A relative value would be taken from whatever folder Torvane was started in.
    const char *value = g_getenv(variable);
    if (value && g_path_is_absolute(value))
        return g_strdup(value);
    return g_build_filename(g_get_home_dir(), underHome, nullptr);
}

char *xdg_configHome()
{
    return xdg_dir("XDG_CONFIG_HOME", ".config");
}

char *xdg_stateHome()
{
    return xdg_dir("XDG_STATE_HOME", ".local/state");
}
