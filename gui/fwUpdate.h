// The UPDATE FW button: choose a firmware file and hand it to the firmware loader.
#pragma once
#include <cstddef>
#include <cstdint>
#include <gtk/gtk.h>

// "clicked" handler of UPDATE FW: the chooser (firmware, package and any-file filters, the
// folder kept in lastFile, the path into file), then the loader starts the transfer.
void buttonUpdateFWAction(GtkWidget *widget, gpointer data);
// Loads the firmware file named in `file` and starts the transfer.
void buttonSendAction();

enum { FW_PROGRESS_TEXT = 64 };  // room for the bar's text
// The bar's text for `sent` frames of `total`, as "340 / 1024 frames, 33 %" (whole percent,
// rounded down, 100 from `total` frames on and for a total of 0). Returns `text`.
const char *fwUpdate_progressText(char *text, size_t size, int32_t sent, int32_t total);
