// torvane-cli: the headless companion of the window. A thin front end on the core: it
// opens the cable as the window does, runs the reader passes itself and calls the same
// commands, and turns their results into text, JSON and an exit status.
#pragma once
#include <cstdio>

// Exit statuses.
enum {
    CLI_DONE = 0,     // done
    CLI_FAILED = 1,   // the device(s) did not answer or refused, or no cable to use
    CLI_USAGE = 2,    // usage or bad input; nothing was sent
};

// Where a run writes and what it may touch in the process.
struct CliIo {
    FILE *out;                  // results only
    FILE *err;                  // errors, progress
    const char *cableEnv;       // TORVANE_CABLE as the process got it (may be null)
    // 1: without --cable and TORVANE_CABLE, keep the cable backend in force instead of
    // choosing the default (tests install their own).
    int useInstalledCable;
    // Routes the core's console log: 1 to stderr, 0 nowhere. Null: left as it is.
    void (*console)(int verbose);
    // Called after every reader pass the run makes itself (tests); may be null.
    void (*onPass)();
};

// Runs one command line (argv[0] is the program name). Returns CLI_DONE, CLI_FAILED or
// CLI_USAGE, or 128 + the signal when SIGINT, SIGTERM or SIGHUP stopped it: the first one
// ends any command between two sends (within half a second) with a line on the state the
// devices are left in, a second one ends the process at once.
int cli_run(int argc, char **argv, const CliIo *io);

// 1 once a stop was asked for in this run, else 0.
int cli_stopRequested();
// The name of the signal that asked for the stop ("SIGINT", ...).
const char *cli_stopName();
// Flushes `out`: 1 when every result reached it, else 0 after one line on `err` (once a
// run).
int cli_outputOk(FILE *out, FILE *err);
