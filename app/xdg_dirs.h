// The user's XDG base folders as the XDG Base Directory rules give them: a variable whose
// value is not an absolute path is ignored, and the folder under the home folder applies.
#pragma once

// $XDG_CONFIG_HOME, else ~/.config; newly allocated (g_free).
char *xdg_configHome();
// $XDG_STATE_HOME, else ~/.local/state; newly allocated (g_free).
char *xdg_stateHome();
// `variable`'s value when it is an absolute path, else `underHome` in the home folder;
// newly allocated (g_free).
char *xdg_dir(const char *variable, const char *underHome);
