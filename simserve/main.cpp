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

} // namespace

int main(int argc, char **argv)
{
    // Freed on every way out, early refusals included.
    g_autofree gchar *scenario = nullptr;
    g_autofree gchar *socketPath = nullptr;
    g_autofree gchar *serialPath = nullptr;
    g_autofree gchar *imageDir = nullptr;
    gboolean pty = FALSE, verbose = FALSE, version = FALSE;
    gint idleSeconds = static_cast<gint>(SIMSERVE_IDLE_DEFAULT_NS / 1000000000);

    GOptionEntry entries[9] = {};
    entries[0].long_name = "scenario";
    entries[0].arg = G_OPTION_ARG_FILENAME;
    entries[0].arg_data = &scenario;
    entries[0].description = "Serve the network this scenario file describes (default: the demo)";
    entries[0].arg_description = "FILE";
    entries[1].long_name = "pty";
    entries[1].arg = G_OPTION_ARG_NONE;
    entries[1].arg_data = &pty;
    entries[1].description = "Serve on a new pseudo-terminal and print its path";
    entries[2].long_name = "socket";
    entries[2].arg = G_OPTION_ARG_FILENAME;
    entries[2].arg_data = &socketPath;
    entries[2].description = "Serve on a unix socket listening at PATH, one client at a time";
    entries[2].arg_description = "PATH";
    entries[3].long_name = "serial";
    entries[3].arg = G_OPTION_ARG_FILENAME;
    entries[3].arg_data = &serialPath;
    entries[3].description = "Serve on a serial port at 250000 baud 8N2";
    entries[3].arg_description = "DEVICE";
    entries[4].long_name = "verbose";
    entries[4].short_name = 'v';
    entries[4].arg = G_OPTION_ARG_NONE;
    entries[4].arg_data = &verbose;
    entries[4].description = "Log the frames heard from the tool on stderr";
    entries[5].long_name = "version";
    entries[5].arg = G_OPTION_ARG_NONE;
    entries[5].arg_data = &version;
    entries[5].description = "Print the version and exit";
    entries[6].long_name = "image-dir";
    entries[6].arg = G_OPTION_ARG_FILENAME;
    entries[6].arg_data = &imageDir;
    entries[6].description = "Write each firmware image a device takes to DIR/UID.bin";
    entries[6].arg_description = "DIR";
    entries[7].long_name = "idle-limit";
    entries[7].arg = G_OPTION_ARG_INT;
    entries[7].arg_data = &idleSeconds;
    entries[7].description = "Drop a socket client silent for SECONDS (default 300; 0: never)";
    entries[7].arg_description = "SECONDS";
    // entries[8] stays zero: the end of the table.

    GOptionContext *context = g_option_context_new("- serve the simulated device network");
    g_option_context_set_summary(
        context, "Serves Torvane's simulated device network outside the tool, on exactly one of\n"
                 "--pty, --socket or --serial. A zero byte between frames is the tool's break;\n"
                 "every device frame goes out behind a zero byte.");
    g_option_context_add_main_entries(context, entries, nullptr);
    GError *error = nullptr;
    const gboolean parsed = g_option_context_parse(context, &argc, &argv, &error);
    g_option_context_free(context);
    if (!parsed) {
        const int rc = usageError(error->message);
        g_error_free(error);
        return rc;
    }
    if (version) {
        printf("torvane-sim %s\n", TORVANE_VERSION);
        return 0;
    }
    if (argc > 1)
        return usageError("unexpected argument");
    const int chosen = (pty ? 1 : 0) + (socketPath ? 1 : 0) + (serialPath ? 1 : 0);
    if (chosen != 1)
        return usageError("give exactly one of --pty, --socket PATH, --serial DEVICE");

    if (idleSeconds < 0)
        return usageError("--idle-limit takes a number of seconds, 0 or more");
    // Checked now, not at the first image a device takes in the middle of a session.
    if (imageDir && access(imageDir, W_OK | X_OK) != 0) {
        fprintf(stderr, "torvane-sim: --image-dir %s: %s\n", imageDir, strerror(errno));
        return 2;
    }
    if (imageDir && !g_file_test(imageDir, G_FILE_TEST_IS_DIR)) {
        fprintf(stderr, "torvane-sim: --image-dir %s: not a folder\n", imageDir);
        return 2;
    }

    if (simserve_load(scenario) != 0)
        return 2;

    SimservePort port;
    const int kind = pty ? SIMSERVE_PTY : socketPath ? SIMSERVE_SOCKET : SIMSERVE_SERIAL;
    if (simserve_portOpen(&port, kind, pty ? nullptr : socketPath ? socketPath : serialPath) != 0)
        return kind == SIMSERVE_PTY ? 1 : 2;
    port.idleLimitNs = static_cast<int64_t>(idleSeconds) * 1000000000;

    SimserveBridge bridge{};
    if (simserve_open(&bridge) != 0) {
        fprintf(stderr, "torvane-sim: the simulated cable cannot be opened\n");
        simserve_portClose(&port);
        return 1;
    }
    if (verbose)
        bridge.heard = logFrame;
    bridge.imageDir = imageDir;

    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

    // The path on stdout once it is ready: for a user to copy, for a script to wait on.
    printf("%s\n", port.path);
    fflush(stdout);

    const int rc = simserve_serve(&bridge, &port, &stopRequested, verbose);
    simserve_close(&bridge);
    simserve_portClose(&port);
    return rc;
}
