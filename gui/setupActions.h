// What the SETUP DEVICE and BOARD buttons do with the selected device (the list's double
// click runs SETUP DEVICE too).
#pragma once
#include <gtk/gtk.h>

void buttonSetupAction(GtkWidget *widget, gpointer data);
void buttonEBoardAction(GtkWidget *widget, gpointer data);
