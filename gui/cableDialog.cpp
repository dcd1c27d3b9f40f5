/*
 * Builds a modal dialog that lists the attached cables by serial in a combo box and opens the
 * chosen one. cableSelectDialog embeds the frame from getDialogCableSelect, runs the dialog, then
 * reads the choice back through the global comboCableSelect, which it clears once the dialog is
 * destroyed.
 */
#include "gui/cableDialog.h"

#include "cable/ftdi.h"

GtkWidget *comboCableSelect;

GtkWidget *getDialogCableSelect(int current)
{
    GtkWidget *frame = gtk_frame_new("");
    GtkWidget *box = gtk_vbox_new(FALSE, 2);
    gtk_container_set_border_width(GTK_CONTAINER(box), 5);
    gtk_container_add(GTK_CONTAINER(frame), box);

    comboCableSelect = gtk_combo_box_text_new();
    for (int i = 0; i < readDevices(); i++) {
        // Keep entry i for cable i even when its details cannot be read.
        const char *text = getDevSerial(i);
        gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(comboCableSelect), text ? text : "");
    }
    // A `current` of -1 leaves no entry active.
    gtk_combo_box_set_active(GTK_COMBO_BOX(comboCableSelect), current);
    gtk_widget_show(comboCableSelect);
    gtk_box_pack_start(GTK_BOX(box), comboCableSelect, FALSE, TRUE, 2);
    gtk_widget_show(box);
    gtk_widget_show(frame);
    return frame;
}

int cableSelectDialog(int current, GtkWidget *parent)
{
    GtkWidget *dialog = gtk_dialog_new_with_buttons(
        "Cable select", parent ? GTK_WINDOW(parent) : nullptr, GTK_DIALOG_DESTROY_WITH_PARENT,
        "gtk-ok", GTK_RESPONSE_OK, "gtk-cancel", GTK_RESPONSE_CANCEL, nullptr);
    gtk_widget_set_size_request(dialog, 300, 135);
    gtk_container_add(GTK_CONTAINER(gtk_dialog_get_content_area(GTK_DIALOG(dialog))),
                      getDialogCableSelect(current));
    int result = -1;
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_OK) {
        // With no entry active, gtk_combo_box_get_active gives -1, and that value goes straight to
        // openDevice.
        openDevice(gtk_combo_box_get_active(GTK_COMBO_BOX(comboCableSelect)));
        result = 1;
    } else {
        // buttonDiscoveryAction closes the cable before calling here, so any answer other than OK
        // reopens `current`.
        openDevice(current);
    }
    gtk_widget_destroy(dialog);
    // The combo box was destroyed with the dialog; clearing the global keeps its stale pointer
    // from being used.
    comboCableSelect = nullptr;
    return result;
}
