/*
 * Wraps one combo in a labelled frame, puts it into an OK/Cancel dialog, then runs and destroys
 * that dialog. The group and proprietary dialogs build their combo, call comboDialog_frame and
 * comboDialog_new, then pass the same combo to comboDialog_run to read the choice.
 */
#include "gui/setup/comboDialog.h"

#include "gui/setup/setupWidgets.h"

GtkWidget *comboDialog_frame(const char *frameLabel, GtkWidget *combo)
{
    GtkWidget *frame = gtk_frame_new(frameLabel);
    GtkWidget *box = gtk_vbox_new(FALSE, 2);
    gtk_container_set_border_width(GTK_CONTAINER(box), 5);
    gtk_container_add(GTK_CONTAINER(frame), box);
    gtk_box_pack_start(GTK_BOX(box), combo, FALSE, TRUE, 2);
    // Enter in the combo confirms the dialog, so one choice and Enter is enough.
    setupCombo_enterConfirms(combo);
    gtk_widget_show_all(frame);
    return frame;
}

GtkWidget *comboDialog_new(const char *title, GtkWidget *parent, GtkWidget *content)
{
    GtkWidget *dialog = gtk_dialog_new_with_buttons(
        title, parent ? GTK_WINDOW(parent) : nullptr, GTK_DIALOG_DESTROY_WITH_PARENT, "gtk-ok",
        GTK_RESPONSE_OK, "gtk-cancel", GTK_RESPONSE_CANCEL, nullptr);
    setupDialog_size(dialog, 300, 135);
    setupDialog_enterConfirms(dialog);
    gtk_container_add(GTK_CONTAINER(gtk_dialog_get_content_area(GTK_DIALOG(dialog))),
                      content);
    return dialog;
}

int comboDialog_run(GtkWidget *dialog, GtkWidget *combo, int *result)
{
    // Stays 0 on Cancel, on a closed window, or when no result place is given.
    int ok = 0;
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_OK && result) {
        *result = gtk_combo_box_get_active(GTK_COMBO_BOX(combo));
        ok = 1;
    }
    // The dialog is destroyed on every path, so callers must not touch it or its combo afterwards.
    gtk_widget_destroy(dialog);
    return ok;
}
