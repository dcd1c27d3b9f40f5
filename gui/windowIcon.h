// The icon of the main window and of every dialog: the installed application icon.
#pragma once

enum {
    WINDOW_ICON_NONE = 0,   // no icon found: the windows keep the desktop's default
    WINDOW_ICON_THEME = 1,  // the PNGs of "torvane" in the icon theme
    WINDOW_ICON_FILE = 2,   // the PNG files, from the install folder or the source tree
};

// Sets the default icon of all windows, existing and to come, from PNGs of 16 to 64 px. Returns which source it came
// from (WINDOW_ICON_*); a missing icon is not an error.
int windowIcon_setDefault();
