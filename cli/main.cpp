// torvane-cli: scripts and remote sessions drive the device network without the window.
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "app/state_reset.h"
#include "cli/cli.h"

namespace {

int consoleSink = -1;

// The core prints its console log on stdout; here stdout carries results only, so the
// log goes to stderr with -v and nowhere otherwise.
void routeConsole(int verbose)
{
    fflush(stdout);
    dup2(verbose ? STDERR_FILENO : consoleSink, STDOUT_FILENO);
    if (verbose)
        setvbuf(stdout, nullptr, _IONBF, 0);
}

} // namespace

int main(int argc, char **argv)
{
    // Results keep the real stdout; fd 1 is silenced before the core can print to it.
    int results = dup(STDOUT_FILENO);
    FILE *out = results >= 0 ? fdopen(results, "w") : nullptr;
    consoleSink = open("/dev/null", O_WRONLY);
    if (!out || consoleSink < 0) {
        perror("torvane-cli");
        return 1;
    }
    dup2(consoleSink, STDOUT_FILENO);

    CliIo io = {};
    io.out = out;
    io.err = stderr;
    io.cableEnv = getenv("TORVANE_CABLE");
    io.useInstalledCable = 0;
    io.console = routeConsole;
    io.onPass = nullptr;
    // Every module from the starting values the tests start from.
    state_resetAll();
    int status = cli_run(argc, argv, &io);
    if (fclose(out) != 0 && status == CLI_DONE)
        status = CLI_FAILED;
    return status;
}
