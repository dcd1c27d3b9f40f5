/*
 * Builds and runs the Add UID dialog. getAddUIDWin makes a hexadecimal entry and keeps it in
 * uidEntry, and dialogAddUID reads that entry after an OK. The shared entry_data is the filter's
 * memory of the last accepted text and is reset each time the content is built.
 */
#include "gui/setup/dialogAddUID.h"

#include <cstring>

#include "gui/setup/setupWidgets.h"

GtkWidget *uidEntry;
EntryFilterState entry_data;

GtkWidget *getAddUIDWin()
{
    GtkWidget *frame = gtk_frame_new(nullptr);
    gtk_frame_set_shadow_type(GTK_FRAME(frame), GTK_SHADOW_NONE);
    GtkWidget *box = gtk_hbox_new(FALSE, 0);
    gtk_container_add(GTK_CONTAINER(frame), box);
    gtk_box_pack_start(GTK_BOX(box), gtk_label_new("UID:"), TRUE, FALSE, 2);

    uidEntry = gtk_entry_new();
    gtk_entry_set_max_length(GTK_ENTRY(uidEntry), 8);
    // Clears the filter state left by an earlier dialog, so a rejected character restores text
    // from this entry only.
    memset(&entry_data, 0, sizeof entry_data);
    // Rejects any text with a non-hex character as it is typed, so atohex only ever sees hex
    // digits.
    g_signal_connect(uidEntry, "changed", G_CALLBACK(event_changed_number), &entry_data);
    setupEntry_confirms(uidEntry);
    gtk_box_pack_start(GTK_BOX(box), uidEntry, FALSE, FALSE, 2);
    gtk_widget_show_all(frame);
    return frame;
}

uint32_t dialogAddUID(GtkWidget *parent)
{
    GtkWidget *dialog = gtk_dialog_new_with_buttons(
        "Add UID", parent ? GTK_WINDOW(parent) : nullptr, GTK_DIALOG_DESTROY_WITH_PARENT,
        "gtk-ok", GTK_RESPONSE_OK, "gtk-cancel", GTK_RESPONSE_CANCEL, nullptr);
    setupDialog_enterConfirms(dialog);
    gtk_container_add(GTK_CONTAINER(gtk_dialog_get_content_area(GTK_DIALOG(dialog))),
                      getAddUIDWin());
    // Stays as the cancel value unless OK is pressed.
    uint32_t uid = 0xFFFFFFFFu;
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_OK)
        uid = atohex(gtk_entry_get_text(GTK_ENTRY(uidEntry)));
    gtk_widget_destroy(dialog);
    // The entry died with the dialog. Clearing the pointer keeps later code from using it.
    uidEntry = nullptr;
    return uid;
}
