// torvane-sim: the simulated device network (the demo or a scenario file) served outside
// the tool's process, on a pseudo-terminal, a unix socket or a serial port.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <glib.h>
#include <unistd.h>

#include "link/packet_structures.h"
#include "simserve/simserve.h"
#include "simserve/simserve_port.h"
#include "sim/sim_wire.h"
#include "torvane_version.h"

namespace {

volatile sig_atomic_t stopRequested = 0;

void onSignal(int)
{
    stopRequested = 1;
}

// The -v log: one line per frame from the tool, its addresses and every byte.
void logFrame(const uint8_t *frame, int length)
{
    if (packet_isLink(frame) && length >= PACKET_HEADER_SIZE) {
        fprintf(stderr, "torvane-sim: heard link packet %08X -> %08X, %d bytes, checksum %s:",
                packet_src(frame), packet_dst(frame), length,
                simwire_linkOk(frame, length) ? "good" : "bad");
    } else {
        fprintf(stderr, "torvane-sim: heard frame kind %02X number %u, %d bytes, CRC %s:",
                frame[DMX_OFS_KIND], packet_getU16(frame + DMX_OFS_NUMBER), length,
                simwire_dmxOk(frame, length) ? "good" : "bad");
    }
    for (int i = 0; i < length; i++)
        fprintf(stderr, " %02X", frame[i]);
    fputc('\n', stderr);
}

int usageError(const char *message)
{
    fprintf(stderr, "torvane-sim: %s (see torvane-sim --help)\n", message);
    return 2;
}

// What the command line asks for. The strings are glib's, freed by freeOptions.
struct Options {
    gchar *scenario;
    gchar *socketPath;
    gchar *serialPath;
    gchar *imageDir;
    gboolean pty, verbose, version;
    gint idleSeconds;
};

void freeOptions(Options *o)
{
    g_free(o->scenario);
    g_free(o->socketPath);
    g_free(o->serialPath);
    g_free(o->imageDir);
}

// Reads the command line into `o`: -1 to go on, else the exit status (after --version
// or a usage error).
int parseOptions(int *argc, char ***argv, Options *o)
{
    // Every member of each entry named, as torvane-cli's table does.
    const GOptionEntry entries[] = {
        {.long_name = "scenario", .short_name = 0, .flags = 0, .arg = G_OPTION_ARG_FILENAME,
         .arg_data = &o->scenario,
         .description = "Serve the network this scenario file describes (default: the demo)",
         .arg_description = "FILE"},
        {.long_name = "pty", .short_name = 0, .flags = 0, .arg = G_OPTION_ARG_NONE,
         .arg_data = &o->pty,
         .description = "Serve on a new pseudo-terminal and print its path",
         .arg_description = nullptr},
        {.long_name = "socket", .short_name = 0, .flags = 0, .arg = G_OPTION_ARG_FILENAME,
         .arg_data = &o->socketPath,
         .description = "Serve on a unix socket listening at PATH, one client at a time",
         .arg_description = "PATH"},
        {.long_name = "serial", .short_name = 0, .flags = 0, .arg = G_OPTION_ARG_FILENAME,
         .arg_data = &o->serialPath,
         .description = "Serve on a serial port at 250000 baud 8N2",
         .arg_description = "DEVICE"},
        {.long_name = "verbose", .short_name = 'v', .flags = 0, .arg = G_OPTION_ARG_NONE,
         .arg_data = &o->verbose,
         .description = "Log the frames heard from the tool on stderr",
         .arg_description = nullptr},
        {.long_name = "version", .short_name = 0, .flags = 0, .arg = G_OPTION_ARG_NONE,
         .arg_data = &o->version,
         .description = "Print the version and exit",
         .arg_description = nullptr},
        {.long_name = "image-dir", .short_name = 0, .flags = 0, .arg = G_OPTION_ARG_FILENAME,
         .arg_data = &o->imageDir,
         .description = "Write each firmware image a device takes to DIR/UID.bin",
         .arg_description = "DIR"},
        {.long_name = "idle-limit", .short_name = 0, .flags = 0, .arg = G_OPTION_ARG_INT,
         .arg_data = &o->idleSeconds,
         .description = "Drop a socket client silent for SECONDS (default 300; 0: never)",
         .arg_description = "SECONDS"},
        {.long_name = nullptr, .short_name = 0, .flags = 0, .arg = G_OPTION_ARG_NONE,
         .arg_data = nullptr, .description = nullptr, .arg_description = nullptr},
    };
    GOptionContext *context = g_option_context_new("- serve the simulated device network");
    g_option_context_set_summary(
        context, "Serves Torvane's simulated device network outside the tool, on exactly one of\n"
                 "--pty, --socket or --serial. A zero byte between frames is the tool's break;\n"
                 "every device frame goes out behind a zero byte.");
    g_option_context_add_main_entries(context, entries, nullptr);
    GError *error = nullptr;
    const gboolean parsed = g_option_context_parse(context, argc, argv, &error);
    g_option_context_free(context);
    if (!parsed) {
        const int rc = usageError(error->message);
        g_error_free(error);
        return rc;
    }
    if (o->version) {
        printf("torvane-sim %s\n", TORVANE_VERSION);
        return 0;
    }
    if (*argc > 1)
        return usageError("unexpected argument");
    return -1;
}

// Refuses what the options ask that cannot be served: -1 when all is well, else the exit
// status after one line on stderr.
int checkOptions(const Options *o)
{
    const int chosen = (o->pty ? 1 : 0) + (o->socketPath ? 1 : 0) + (o->serialPath ? 1 : 0);
    if (chosen != 1)
        return usageError("give exactly one of --pty, --socket PATH, --serial DEVICE");
    if (o->idleSeconds < 0)
        return usageError("--idle-limit takes a number of seconds, 0 or more");
    // Checked now, not at the first image a device takes in the middle of a session.
    if (o->imageDir && access(o->imageDir, W_OK | X_OK) != 0) {
        fprintf(stderr, "torvane-sim: --image-dir %s: %s\n", o->imageDir, strerror(errno));
        return 2;
    }
    if (o->imageDir && !g_file_test(o->imageDir, G_FILE_TEST_IS_DIR)) {
        fprintf(stderr, "torvane-sim: --image-dir %s: not a folder\n", o->imageDir);
        return 2;
    }
    return -1;
}

// SIGINT and SIGTERM end the serving loop; a client gone mid-write is no signal.
void installSignals()
{
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

// Loads the network, opens the port and the simulated cable, serves until stopped.
int serve(const Options *o)
{
    if (simserve_load(o->scenario) != 0)
        return 2;

    SimservePort port;
    const int kind = o->pty ? SIMSERVE_PTY : o->socketPath ? SIMSERVE_SOCKET : SIMSERVE_SERIAL;
    const char *where = o->pty ? nullptr : o->socketPath ? o->socketPath : o->serialPath;
    if (simserve_portOpen(&port, kind, where) != 0)
        return kind == SIMSERVE_PTY ? 1 : 2;
    port.idleLimitNs = static_cast<int64_t>(o->idleSeconds) * 1000000000;

    SimserveBridge bridge{};
    if (simserve_open(&bridge) != 0) {
        fprintf(stderr, "torvane-sim: the simulated cable cannot be opened\n");
        simserve_portClose(&port);
        return 1;
    }
    if (o->verbose)
        bridge.heard = logFrame;
    bridge.imageDir = o->imageDir;

    installSignals();

    // The path on stdout once it is ready: for a user to copy, for a script to wait on.
    printf("%s\n", port.path);
    fflush(stdout);

    const int rc = simserve_serve(&bridge, &port, &stopRequested, o->verbose);
    simserve_close(&bridge);
    simserve_portClose(&port);
    return rc;
}

} // namespace

int main(int argc, char **argv)
{
    Options o = {};
    o.idleSeconds = static_cast<gint>(SIMSERVE_IDLE_DEFAULT_NS / 1000000000);
    int rc = parseOptions(&argc, &argv, &o);
    if (rc < 0)
        rc = checkOptions(&o);
    if (rc < 0)
        rc = serve(&o);
    freeOptions(&o);
    return rc;
}
