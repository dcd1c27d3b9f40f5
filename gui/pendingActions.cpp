// Entry points of the main window whose modules are not in the tree yet: the firmware
// loader behind UPDATE FW. Each one says so on the console and changes nothing. Remove an
// entry here when its module defines it.
#include <glib/gprintf.h>

#include "gui/fwUpdate.h"

void buttonSendAction()
{
    g_printf("Firmware loader not built in\n");
}
