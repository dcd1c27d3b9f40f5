/*
 * Builds and runs the dialog that picks one of the configured proprietary codes for a device.
 * getEntryComboProprietary fills the combo from cfg in order and keeps it in
 * comboSelectProprietary, so the index comboDialog_run returns is an index into
 * cfg.proprietaryCodes.
 */
#include "gui/setup/proprietary.h"

#include <glib/gprintf.h>

#include "app/settings.h"
#include "devices/dev_texts.h"
#include "gui/setup/comboDialog.h"

GtkWidget *comboSelectProprietary;

GtkWidget *getEntryComboProprietary()
{
    comboSelectProprietary = gtk_combo_box_text_new();
    // Bounded by both the configured count and the array's size, so a count larger than the array
    // cannot read past it.
    for (int i = 0; i < cfg.proprietaryCount && i < static_cast<int>(sizeof cfg.proprietaryCodes);
         i++) {
        uint8_t code = cfg.proprietaryCodes[i];
        const char *name = dev_getProprietaryName(code);
        char unnamed[8];
        // A code without a name is shown as two hex digits, for example 0x1F as "1F".
        if (!name) {
            g_snprintf(unnamed, sizeof unnamed, "%02X", code);
            name = unnamed;
        }
        gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(comboSelectProprietary), name);
    }
    // With no codes configured the combo stays empty, and an OK then yields -1.
    gtk_combo_box_set_active(GTK_COMBO_BOX(comboSelectProprietary), 0);
    return comboSelectProprietary;
}

GtkWidget *getSetupProprietary()
{
    return comboDialog_frame("Proprietary:", getEntryComboProprietary());
}

int dialogProprietary(int *result, GtkWidget *parent, const Device *d)
{
    char title[32];
    // Without a device the title shows "Device FFFFFFFF".
    g_snprintf(title, sizeof title, "Device %08X", d ? d->uid : 0xFFFFFFFFu);
    GtkWidget *dialog = comboDialog_new(title, parent, getSetupProprietary());
    int ok = comboDialog_run(dialog, comboSelectProprietary, result);
    // The combo was destroyed with the dialog.
    comboSelectProprietary = nullptr;
    return ok;
}
