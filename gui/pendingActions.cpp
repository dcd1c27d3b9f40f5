// Entry points of the main window whose modules are not in the tree yet: the firmware
// loader behind UPDATE FW, and the SETUP DEVICE and BOARD actions. Each one says so on the
// console and changes nothing. Remove an entry here when its module defines it.
#include <glib/gprintf.h>

#include "gui/fwUpdate.h"
#include "gui/setupActions.h"

void buttonSendAction()
{
    g_printf("Firmware loader not built in\n");
}

void buttonSetupAction(GtkWidget *, gpointer)
{
    g_printf("Device setup not built in\n");
}

void buttonEBoardAction(GtkWidget *, gpointer)
{
    g_printf("Board setup not built in\n");
}
