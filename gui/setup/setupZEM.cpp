/*
 * Builds and runs the multigroup dialog of a ZEM controller. dialogSetupZEM copies the device into
 * zemDevice and builds the content, and getButtonMulti records each check button in btnMultiCheck
 * by group index. After OK, those buttons are read back into the caller's table. dialogSetupZEMWin
 * holds the dialog only while it runs, and the locked-link dialog opens over it.
 */
#include "gui/setup/setupZEM.h"

#include <cstring>
#include <glib/gprintf.h>

#include "app/message.h"
#include "commands/app_setup.h"
#include "gui/setup/setupLink.h"
#include "gui/setup/setupWidgets.h"

// Filled while the dialog is built and zeroed after it is destroyed.
GtkWidget *btnMultiCheck[ZEM_GROUPS];
GtkWidget *dialogSetupZEMWin;

namespace {
enum { ZEM_COLUMNS = 8 };
// The controller as it was at opening; records may move in the table meanwhile.
Device zemDevice;
} // namespace

GtkWidget *getButtonMulti(int active, int index, int sensitive)
{
    char label[8];
    // The label is index + 1: group 0 shows 1 and group 23 shows 24.
    g_snprintf(label, sizeof label, "%d", index + 1);
    GtkWidget *check = gtk_check_button_new_with_label(label);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(check), active ? TRUE : FALSE);
    gtk_widget_set_sensitive(check, sensitive ? TRUE : FALSE);
    btnMultiCheck[index] = check;
    return check;
}

GtkWidget *getSetupMulti(const Device *dev)
{
    GtkWidget *columns = gtk_hbox_new(FALSE, 8);
    for (int k = 0; k < ZEM_COLUMNS; k++) {
        GtkWidget *column = gtk_vbox_new(FALSE, 0);
        // Column k takes groups k, k + 8 and k + 16, so the 24 groups fill 8 columns of three.
        for (int i = k; i < ZEM_GROUPS; i += ZEM_COLUMNS) {
            // Only groups below channCount - 1 are sensitive: with channCount 5, that is groups 0
            // to 3 (labels 1 to 4).
            GtkWidget *check = getButtonMulti(dev->multi[i], i, i < dev->channCount - 1);
            gtk_box_pack_start(GTK_BOX(column), check, TRUE, TRUE, 1);
        }
        gtk_box_pack_start(GTK_BOX(columns), column, FALSE, FALSE, 0);
    }
    return setupFrame("Multigroup enable", GTK_SHADOW_ETCHED_OUT, columns, 0);
}

GtkWidget *getDialogSetupZEMWindow(Device *dev)
{
    GtkWidget *box = gtk_vbox_new(FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), getSetupMulti(dev), TRUE, TRUE, 5);
    GtkWidget *row = gtk_hbox_new(TRUE, 0);
    gtk_box_pack_start(GTK_BOX(row), gtk_label_new(""), TRUE, TRUE, 50);
    GtkWidget *link = gtk_button_new_with_label("LOCKED LINK SETUP...");
    // The handler gets &zemDevice, the copy that outlives this call.
    g_signal_connect(link, "clicked", G_CALLBACK(buttonLinkZEMSetupAction), dev);
    gtk_box_pack_start(GTK_BOX(row), link, FALSE, FALSE, 5);
    gtk_box_pack_start(GTK_BOX(box), row, FALSE, FALSE, 0);
    return setupFrame(nullptr, GTK_SHADOW_NONE, box, 0);
}

void buttonLinkZEMSetupAction(GtkWidget *, gpointer data)
{
    Device *dev = static_cast<Device *>(data);
    TaldSetup holder;
    memset(&holder, 0, sizeof holder);
    // The link dialog's parent is the ZEM dialog, which is still open at this point.
    int mode = dialogSetupLink(dev, dialogSetupZEMWin, &holder);
    if (mode < 0)
        return;
    if (app_setup_link(dev->uid, static_cast<uint8_t>(mode), holder.linkedUids))
        messageInfof("%08X Setup saved.", dev->uid);
    else
        messageErrorf("%08X Setup not saved.", dev->uid);
}

int dialogSetupZEM(Device *dev, GtkWidget *parent, uint8_t *enables)
{
    if (!dev)
        return -1;
    zemDevice = *dev;
    char title[32];
    g_snprintf(title, sizeof title, "Device %08X", zemDevice.uid);
    g_printf("Setup ZEM: %s\n", title);
    dialogSetupZEMWin = setupDialog_new(zemDevice.uid, parent, "gtk-ok", GTK_RESPONSE_OK,
                                        "gtk-cancel", GTK_RESPONSE_CANCEL, nullptr);
    setupDialog_add(dialogSetupZEMWin, getDialogSetupZEMWindow(&zemDevice));
    int result = -1;
    if (gtk_dialog_run(GTK_DIALOG(dialogSetupZEMWin)) == GTK_RESPONSE_OK) {
        // A null table or zero channels leaves enables untouched, yet OK still returns 1.
        if (enables && zemDevice.channCount != 0) {
            for (int i = 0; i < zemDevice.channCount && i < ZEM_GROUPS; i++)
                enables[i] = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(btnMultiCheck[i]))
                                 ? 1
                                 : 0;
        }
        result = 1;
    }
    gtk_widget_destroy(dialogSetupZEMWin);
    dialogSetupZEMWin = nullptr;
    // Cleared after the destroy so that no pointer to a destroyed widget remains.
    memset(btnMultiCheck, 0, sizeof btnMultiCheck);
    return result;
}
