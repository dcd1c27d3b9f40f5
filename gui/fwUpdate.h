// The UPDATE FW button: choose a firmware file and hand it to the firmware loader.
#pragma once
#include <gtk/gtk.h>

// "clicked" handler of UPDATE FW: the chooser (firmware, package and any-file filters, the
// folder kept in lastFile, the path into file), then the loader starts the transfer.
void buttonUpdateFWAction(GtkWidget *widget, gpointer data);
// Loads the firmware file named in `file` and starts the transfer.
void buttonSendAction();
