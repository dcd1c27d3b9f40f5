// The dialog that chooses one of several attached cables.
#pragma once
#include <gtk/gtk.h>

// The dialog's combo box of cables; valid while the dialog exists.
extern GtkWidget *comboCableSelect;

// Lists the attached cables with `current` (-1: none) active, opens the chosen one on OK or
// `current` again otherwise. 1 for OK, -1 otherwise.
int cableSelectDialog(int current, GtkWidget *parent);
// The dialog's content: a frame with the combo box of cables.
GtkWidget *getDialogCableSelect(int current);
