// The cable for a command-line run: chosen and opened as the window does it, then reader
// passes at the window's 14 ms pace, the list's 50 ms refresh (which counts the lost
// devices), and a clean close.
#pragma once
#include <cstdint>
#include <cstdio>

#include "cli/cli.h"

enum {
    CLI_PASS_NS = 14000000,     // one reader pass, as the window's timer
    CLI_REFRESH_NS = 50000000,  // one refresh of the list, as the window's tick
};

// Picks the backend (`cable`, else `env`, else the default unless `keepInstalled`), lists
// the cables and opens the one with serial number `serial` (null: the only one). Returns
// CLI_DONE with the cable open; CLI_USAGE for a bad cable value (an empty one among them, a tty path that is
// no port) or a choice to make (several cables, no --serial); CLI_FAILED when no cable is there or it cannot be opened.
// One line on `err` on failure.
int cli_cableOpen(const char *cable, const char *env, int keepInstalled, const char *serial,
                  FILE *err);
// The serial number of the cable cli_cableOpen opened ("" before).
const char *cli_cableSerial();
// Closes the cable if one is open.
void cli_cableClose();

// Sets the hook called after every pass (null: none) and starts the pacing afresh.
void cli_linkStart(void (*onPass)());
// One reader pass at the 14 ms pace (waits for its turn first), then the 50 ms refresh
// when one is due. Returns 1 when a refresh ran in it, else 0.
int cli_pass();
// Passes for `ns` of time or until a stop is requested; 1 when it was stopped, else 0.
int cli_listen(int64_t ns);
// Passes until every UID of `uids` (`count` of them) has been heard in two refreshes (so
// a status split into two packets is complete), for at most `ns`. Returns how many were.
int cli_waitHeard(const uint32_t *uids, int count, int64_t ns);
// 1 when the device counted as lost at the last refresh (or was never refreshed), else 0.
int cli_isLost(uint32_t uid);
// Number of refreshes in which the device was heard since the run started.
int cli_heardCount(uint32_t uid);
// Forgets the per-device refresh state (start of a run).
void cli_linkReset();
