// Torvane: service and configuration tool for networked hoist motor controllers.
#include <cstdio>
#include <cstdlib>
#include <glib/gprintf.h>

#include "app/settings.h"
#include "app/timer.h"
#include "cable/ftdi.h"
#include "gui/mainWin.h"
#include "platform/cable_backend.h"

int main()
{
    // The console is the diagnostic log: every line must reach a reader at once.
    setvbuf(stdout, nullptr, _IONBF, 0);
    int chosen = platform_cableSelect(getenv("TORVANE_CABLE"));
    if (chosen != 0) {
        if (chosen == -1)
            fprintf(stderr, "%s", platform_cableUsage());
        return 2;
    }
    timeoutTest();
    settings_load("setup.ini");
    printLibVersion();
    printDeviceList();
    g_printf("dev list done\n");
    openDevice(0);
    g_printf("Creating GUI...\n");
    createGUI();
    closeDevice();
    return 0;
}
