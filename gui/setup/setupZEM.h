// The multigroup dialog of a ZEM group controller: which of its 24 groups it takes part
// in, and its locked-link button.
#pragma once
#include <cstdint>
#include <gtk/gtk.h>

#include "devices/devices.h"

enum { ZEM_GROUPS = 24 };

extern GtkWidget *btnMultiCheck[ZEM_GROUPS];
extern GtkWidget *dialogSetupZEMWin;

// 1 when the operator pressed OK (entries below channCount and 24 of `enables` written,
// 1 or 0), -1 otherwise.
int dialogSetupZEM(Device *dev, GtkWidget *parent, uint8_t *enables);
GtkWidget *getDialogSetupZEMWindow(Device *dev);
GtkWidget *getSetupMulti(const Device *dev);
GtkWidget *getButtonMulti(int active, int index, int sensitive);
void buttonLinkZEMSetupAction(GtkWidget *widget, gpointer dev);
