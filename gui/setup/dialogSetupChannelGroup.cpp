/*
 * Builds the group combo and runs the group dialog through comboDialog. comboSelectGroup is set
 * while the content is built and read by comboDialog_run. Entry i shows group i, so the combo
 * index returned is the group number itself.
 */
#include "gui/setup/dialogSetupChannelGroup.h"

#include <glib/gprintf.h>

#include "gui/setup/comboDialog.h"

GtkWidget *comboSelectGroup;
// Each label needs at most 7 characters ("Unused" or "24").
char comboSelectValues[CHANNEL_GROUP_ITEMS][8];

GtkWidget *getEntryComboGroup(int group)
{
    comboSelectGroup = gtk_combo_box_text_new();
    for (int i = 0; i < CHANNEL_GROUP_ITEMS; i++) {
        if (i == 0)
            g_strlcpy(comboSelectValues[i], "Unused", sizeof comboSelectValues[i]);
        else
            g_snprintf(comboSelectValues[i], sizeof comboSelectValues[i], "%d", i);
        gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(comboSelectGroup),
                                       comboSelectValues[i]);
    }
    // An out-of-range preset such as 30 or -1 falls back to entry 0, "Unused".
    bool known = group >= 0 && group < CHANNEL_GROUP_ITEMS;
    gtk_combo_box_set_active(GTK_COMBO_BOX(comboSelectGroup), known ? group : 0);
    return comboSelectGroup;
}

GtkWidget *getSetupChannel(int group)
{
    return comboDialog_frame("Choose group", getEntryComboGroup(group));
}

int dialogSetupChannel(int *result, GtkWidget *parent, int channel, int group)
{
    char title[32];
    // Channels are 0-based here but shown 1-based: channel 0 gives "Channel 1".
    g_snprintf(title, sizeof title, "Channel %d", channel + 1);
    GtkWidget *dialog = comboDialog_new(title, parent, getSetupChannel(group));
    int ok = comboDialog_run(dialog, comboSelectGroup, result);
    // The combo was destroyed with the dialog inside comboDialog_run.
    comboSelectGroup = nullptr;
    return ok;
}
