// The console log of a start from the desktop menu: a file in the user's state folder,
// as no terminal shows it.
#pragma once

// The log file under `stateDir` (normally g_get_user_state_dir(): $XDG_STATE_HOME or
// ~/.local/state): stateDir/torvane/torvane.log, newly allocated (g_free).
char *logfile_path(const char *stateDir);

// Sends standard output and standard error to the log file under `stateDir` (created with
// its folder; the previous run's log is kept as torvane.log.old) unless standard output is
// a terminal. Returns 1 when redirected, 0 when a terminal keeps the log, -1 when the file
// could not be opened (the streams stay as they are; the reason goes to standard error).
int logfile_redirect(const char *stateDir);
