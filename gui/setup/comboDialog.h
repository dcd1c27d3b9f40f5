// The frame of the small dialogs that ask for one choice from a combo box.
#pragma once
#include <gtk/gtk.h>

// A dialog titled `title` over `parent` with OK and Cancel, at least 300 x 135, holding
// `content`; Enter confirms it.
GtkWidget *comboDialog_new(const char *title, GtkWidget *parent, GtkWidget *content);
// The frame labelled `frameLabel` holding `combo`.
GtkWidget *comboDialog_frame(const char *frameLabel, GtkWidget *combo);
// Runs and destroys `dialog`. On OK with a place given, stores the active entry of `combo`
// there and returns 1; otherwise 0 and nothing is stored.
int comboDialog_run(GtkWidget *dialog, GtkWidget *combo, int *result);
