// Torvane: service and configuration tool for networked hoist motor controllers.
#include <cstdio>
#include <cstdlib>
#include <glib/gprintf.h>
#include <gtk/gtk.h>

#include "app/logfile.h"
#include "app/message.h"
#include "app/settings.h"
#include "app/state_reset.h"
#include "platform/timer.h"
#include "app/window_logic.h"
#include "app/xdg_dirs.h"
#include "cable/ftdi.h"
#include "gui/gui_reset.h"
#include "gui/mainWin.h"
#include "platform/cable_backend.h"

namespace {

const char SUMMARY[] =
    "Service and configuration tool for networked hoist motor controllers.\n"
    "The cable is chosen by TORVANE_CABLE; the diagnostic log goes to standard output.";

gboolean showVersion = FALSE;
gboolean desktopStart = FALSE;

const GOptionEntry ENTRIES[] = {
    {"version", 'V', 0, G_OPTION_ARG_NONE, &showVersion, "Print the version and exit", nullptr},
    {"desktop", 0, 0, G_OPTION_ARG_NONE, &desktopStart,
     "Started from the desktop menu: without a terminal, log to "
     "$XDG_STATE_HOME/torvane/torvane.log",
     nullptr},
    {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr},
};

// Parses the command line, GTK's own options included, without opening a display.
// Returns -1 to go on and start the window; otherwise the exit status (0 after --help or
// --version, 2 for a bad command line, with the usage on stderr).
int main_parseOptions(int *argc, char ***argv)
{
    GOptionContext *ctx = g_option_context_new(nullptr);
    g_option_context_set_summary(ctx, SUMMARY);
    g_option_context_add_main_entries(ctx, ENTRIES, nullptr);
    g_option_context_add_group(ctx, gtk_get_option_group(FALSE));
    GError *error = nullptr;
    int rc = -1;
    // --help is answered (and the program ended with 0) inside the parse.
    if (!g_option_context_parse(ctx, argc, argv, &error)) {
        gchar *usage = g_option_context_get_help(ctx, TRUE, nullptr);
        fprintf(stderr, "torvane: %s\n\n%s", error->message, usage);
        g_free(usage);
        g_error_free(error);
        rc = 2;
    } else if (showVersion) {
        printf("torvane %s\n", window_version());
        rc = 0;
    } else if (*argc > 1) {
        gchar *usage = g_option_context_get_help(ctx, TRUE, nullptr);
        fprintf(stderr, "torvane: unexpected argument '%s'\n\n%s", (*argv)[1], usage);
        g_free(usage);
        rc = 2;
    }
    g_option_context_free(ctx);
    return rc;
}

} // namespace

int main(int argc, char **argv)
{
    // The console is the diagnostic log: every line must reach a reader at once.
    setvbuf(stdout, nullptr, _IONBF, 0);
    // GTK's option group sets the locale and reads its environment as it parses; without
    // arguments that is left to the window's start, as it always was.
    if (argc > 1) {
        int rc = main_parseOptions(&argc, &argv);
        if (rc >= 0)
            return rc;
    }
    // Only the desktop entry passes --desktop: it opens no terminal window, yet the log must
    // be at hand for support. A redirection the user chose (torvane > site.log) is untouched.
    if (desktopStart) {
        char *stateHome = xdg_stateHome();
        logfile_redirect(stateHome);
        g_free(stateHome);
    }
    int chosen = platform_cableSelect(getenv("TORVANE_CABLE"));
    if (chosen != 0) {
        if (chosen == -1)
            fprintf(stderr, "%s", platform_cableUsage());
        return 2;
    }
    timeoutTest();
    // Every module from the starting values the tests start from: the automaton's answer
    // state, the device table and the rest.
    state_resetAll();
    gui_resetAll();
    settings_loadStartup();
    printLibVersion();
    printDeviceList();
    g_printf("dev list done\n");
    // Never a guess between cables: one may be a console cable or another site's network.
    if (cable_openAtStart() == -2)
        messageInfo("Several cables are attached; none was opened.\n"
                    "Press DISCOVERY to choose one.");
    g_printf("Creating GUI...\n");
    createGUI();
    closeDevice();
    return 0;
}
