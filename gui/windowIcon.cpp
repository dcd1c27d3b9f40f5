#include "gui/windowIcon.h"

#include <initializer_list>

#include <glib/gprintf.h>
#include <gtk/gtk.h>

#ifndef TORVANE_ICON_INSTALLED
#define TORVANE_ICON_INSTALLED ""
#endif
#ifndef TORVANE_ICON_SOURCE
#define TORVANE_ICON_SOURCE ""
#endif

namespace {
const char ICON_NAME[] = "torvane";
}

int windowIcon_setDefault()
{
    // The theme first: it is where the package puts the icon and where the desktop looks.
    if (gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), ICON_NAME)) {
        gtk_window_set_default_icon_name(ICON_NAME);
        return WINDOW_ICON_THEME;
    }
    // Not in the theme: an install under a prefix the theme does not search, or a run
    // from the build folder.
    for (const char *path : {TORVANE_ICON_INSTALLED, TORVANE_ICON_SOURCE}) {
        if (!*path || !g_file_test(path, G_FILE_TEST_IS_REGULAR))
            continue;
        GError *error = nullptr;
        if (gtk_window_set_default_icon_from_file(path, &error))
            return WINDOW_ICON_FILE;
        g_printf("Window icon %s: %s\n", path, error->message);
        g_error_free(error);
    }
    return WINDOW_ICON_NONE;
}
