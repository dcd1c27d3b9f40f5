// The UPDATE FW button: choose a firmware file and hand it to the firmware loader.
#pragma once
#include <gtk/gtk.h>

// "clicked" handler of UPDATE FW: the chooser (firmware, package and any-file filters, the
// folder kept in lastFile, the path into file); a ".fwb" choice goes to buttonSendAction.
void buttonUpdateFWAction(GtkWidget *widget, gpointer data);
// Loads the firmware file named in `file` and starts the transfer (the firmware loader).
void buttonSendAction();
// 1 when `path` names a firmware file: its last four characters are exactly ".fwb".
int fwUpdate_isFirmwarePath(const char *path);
