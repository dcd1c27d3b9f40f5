// The dialog that asks for the group of one channel.
#pragma once
#include <gtk/gtk.h>

enum { CHANNEL_GROUP_ITEMS = 25 }; // "Unused", then groups 1 to 24

extern GtkWidget *comboSelectGroup;
extern char comboSelectValues[CHANNEL_GROUP_ITEMS][8];

// Asks for the group of channel `channel` (0-based), preset to `group`. On OK stores the
// chosen group (0 unused, 1 to 24) in `result` when given and returns 1; otherwise 0.
int dialogSetupChannel(int *result, GtkWidget *parent, int channel, int group);
// The dialog's content: the frame "Choose group" with the group combo.
GtkWidget *getSetupChannel(int group);
// The group combo preset to `group` ("Unused" when it is not 0 to 24).
GtkWidget *getEntryComboGroup(int group);
