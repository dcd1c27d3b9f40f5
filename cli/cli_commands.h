// The subcommands of torvane-cli: their table, the checks of their arguments (made before
// the cable is touched) and what each runs on the open cable.
#pragma once
#include <cstdint>
#include <cstdio>

#include "app/devfile.h"
#include "cli/cli.h"
#include "cli/cli_options.h"
#include "devices/devices.h"

// Options a subcommand accepts besides the global ones.
enum {
    CLI_OPT_SECONDS = 1,
    CLI_OPT_JSON = 2,
    CLI_OPT_UID = 4,
    CLI_OPT_ANY_BRAND = 8,
};

// One run of a subcommand.
struct CliRun {
    const CliOptions *opt;
    FILE *out;                  // results (a sink with -q)
    FILE *err;                  // errors
    int quiet;
    char **args;                // the arguments after the subcommand's name
    int argCount;
    uint32_t uids[DEV_MAX];     // the UIDs the arguments name
    int uidCount;
    int brand;                  // brand: the OEM brand code
    uint32_t newUid;            // new-uid: the UID given by hand, 0 none
    const char *path;           // update-fw, setup: the file
    McSetupFile file;           // setup load: what the file holds
};

struct CliCommand {
    const char *name;
    const char *sub;            // second word ("save", "load"), or null
    int minArgs;                // arguments after the name (and the second word)
    int maxArgs;                // -1: no limit
    const char *usage;
    const char *help;           // what it does, for `COMMAND --help`
    const char *example;        // one command line that runs on the demo network
    int options;                // CLI_OPT_* accepted
    // Checks the arguments and fills the run: 0, or CLI_USAGE after one line on err.
    int (*check)(CliRun *run);
    // Runs on the open cable: CLI_DONE or CLI_FAILED (CLI_USAGE for an output file that
    // cannot be written).
    int (*execute)(CliRun *run);
};

// Timing shared by the subcommands.
constexpr int64_t CLI_SECOND_NS = 1000000000;
// How long a command that needs the device's record listens for it.
constexpr int64_t CLI_HEAR_NS = 3 * CLI_SECOND_NS;
// How long `list` listens unless told.
constexpr double CLI_LIST_SECONDS = 2.0;

// One line on err for a malformed UID; CLI_USAGE.
int cli_badUid(CliRun *r, const char *text);
// An input file that must exist and be readable: 0, or CLI_USAGE with the reason.
int cli_readable(CliRun *r, const char *path);

// `COMMAND --help`: its usage, what it does and an example, on `out`.
void cli_printCommandHelp(const CliCommand *c, FILE *out);
// Every subcommand named `name` ("setup": save and load), for help and usage lines; the
// count found.
int cli_commandsNamed(const char *name, const CliCommand **found, int room);

// The record of device `uid`, heard within CLI_HEAR_NS, or null after one line on err
// ("not heard on the network"; nothing was sent).
Device *cli_heardDevice(CliRun *r, const char *command, uint32_t uid);

// The subcommand named by `words` (its name, and its second word where it has one), or
// null. `used` receives how many words the name took.
const CliCommand *cli_findCommand(char **words, int *used);
