// The dialog that asks which OEM (proprietary) brand to give a device.
#pragma once
#include <gtk/gtk.h>

#include "devices/devices.h"

extern GtkWidget *comboSelectProprietary;

// Asks for one of the configured brands for device `d`. On OK stores the index of the
// chosen entry of cfg.proprietaryCodes in `result` when given and returns 1; otherwise 0.
int dialogProprietary(int *result, GtkWidget *parent, const Device *d);
// The dialog's content: the frame "Proprietary:" with the brand combo.
GtkWidget *getSetupProprietary();
// The brand combo: one entry per configured code, in their order, the first active.
GtkWidget *getEntryComboProprietary();
