// torvane-cli update-fw: the firmware file checked before the cable is touched, the
// transfer with its progress, and the outcome of every device as the devices report it.
#pragma once

#include "cli/cli_commands.h"

// Checks the arguments, loads the firmware file (the transfer starts with the first pass):
// 0, or CLI_USAGE after one line on err.
int cli_checkUpdate(CliRun *run);
// The update on the open cable: the rig heard first, the transfer, then each device heard
// again. One line per device on out ("UID: updated, firmware 4.4, 65536 bytes"; JSON with
// --json). CLI_DONE when every device came back updated, else CLI_FAILED.
int cli_runUpdate(CliRun *run);
