/*
 * Shows the UIDs a device is locked to and, when the device allows setup editing, lets them be
 * edited as a sorted list held in the caller's TaldSetup. dialogSetupLink builds the window. Its
 * ADD and REMOVE buttons change that list through linkdevice_add and linkdevice_remove, then
 * redraw the rows and the CRC label with updateLinkedList. The row picked in the view is kept in
 * linkedSelRow, which REMOVE uses. The widget globals point at widgets only while the dialog runs
 * and are cleared after it closes, so updateLinkedList leaves the screen alone outside it.
 */
#include "gui/setup/setupLink.h"

#include <cstring>
#include <glib/gprintf.h>

#include "gui/setup/dialogAddUID.h"
#include "gui/setup/setupWidgets.h"
#include "link/crc.h"

GtkWidget *dialogSetupLinkWin;
GtkWidget *linkedDeviceList;
GtkWidget *linkedUIDDeviceList;
GtkWidget *labelLinkedCRC;
// Zero-based index of the selected row, or -1 for none; reset both when the dialog opens and when
// it closes.
int32_t linkedSelRow = -1;

namespace {

// Model columns: the 1-based row number and the UID text.
enum { COL_ROW, COL_UID };
// Values up to this are link states, not device UIDs.
constexpr uint32_t LINK_SMALLEST_UID = 16;

// The model holds row numbers from 1, so row 3 gives index 2; a number outside 1 to DEV_LINKED_MAX
// gives -1, and having no selection leaves linkedSelRow as it is.
void selectFromView(GtkTreeSelection *selection)
{
    GtkTreeModel *model;
    GtkTreeIter iter;
    if (!gtk_tree_selection_get_selected(selection, &model, &iter))
        return;
    int n = 0;
    gtk_tree_model_get(model, &iter, COL_ROW, &n, -1);
    linkedSelRow = n - 1 >= 0 && n - 1 < DEV_LINKED_MAX ? n - 1 : -1;
}

// True when no entry is 0, that is, no slot is free.
bool full(const uint32_t *list)
{
    for (int i = 0; i < DEV_LINKED_MAX; i++) {
        if (list[i] == 0)
            return false;
    }
    return true;
}

} // namespace

int linkdevice_add(uint32_t uid, uint32_t *list)
{
    // p counts the entries smaller than uid seen so far, which in a sorted list is where uid
    // belongs. Example: {5, 9, 0, ...} with 7 has p = 1 at the first 0 (i = 2), so 9 moves up, 7
    // goes to index 1, and 2 is returned. A uid of 0 equals the first empty slot and changes
    // nothing.
    int p = 0;
    for (int i = 0; i < DEV_LINKED_MAX; i++) {
        if (list[i] == uid)
            return i;
        if (list[i] == 0) {
            // Moves everything from p up one place; with no gaps, the value pushed out of the last
            // slot is one of the empty ones.
            for (int j = DEV_LINKED_MAX - 2; j >= p; j--)
                list[j + 1] = list[j];
            list[p] = uid;
            return i;
        }
        if (list[i] < uid)
            p++;
    }
    return -1;
}

int linkdevice_remove(int row, uint32_t *list)
{
    // The -1 of an empty selection lands here and leaves the list alone.
    if (row < 0 || row >= DEV_LINKED_MAX)
        return -1;
    for (int i = row; i < DEV_LINKED_MAX - 1; i++)
        list[i] = list[i + 1];
    // The freed last slot becomes 0, which keeps the list without gaps.
    list[DEV_LINKED_MAX - 1] = 0;
    return 0;
}

uint16_t linkdevice_crc(const uint32_t *list)
{
    uint16_t crc = 0xFFFF;
    // Stops at the first 0, so an empty list gives the start value unchanged.
    for (int i = 0; i < DEV_LINKED_MAX && list[i] != 0; i++) {
        for (int b = 0; b < 4; b++)
            crc = crc16_update(crc, static_cast<uint8_t>(list[i] >> (8 * b)));
    }
    return crc;
}

int updateLinkedList(const uint32_t *list)
{
    // A null list is drawn as all empty, for the form that has no holder.
    static const uint32_t empty[DEV_LINKED_MAX] = {};
    if (!list)
        list = empty;
    if (linkedUIDDeviceList) {
        GtkTreeModel *model = gtk_tree_view_get_model(GTK_TREE_VIEW(linkedUIDDeviceList));
        GtkTreeIter iter;
        // Existing rows are rewritten in place and missing ones appended, so repeated calls keep
        // DEV_LINKED_MAX rows instead of adding more; an empty entry shows a blank UID.
        bool have = gtk_tree_model_get_iter_first(model, &iter);
        for (int row = 1; row <= DEV_LINKED_MAX; row++) {
            char uid[16] = "";
            if (list[row - 1] != 0)
                g_snprintf(uid, sizeof uid, "%08X", list[row - 1]);
            if (!have)
                gtk_list_store_append(GTK_LIST_STORE(model), &iter);
            gtk_list_store_set(GTK_LIST_STORE(model), &iter, COL_ROW, row, COL_UID, uid, -1);
            // Once the model runs out, have stays false and every later row is appended.
            have = have && gtk_tree_model_iter_next(model, &iter);
        }
    }
    if (labelLinkedCRC) {
        char text[32];
        g_snprintf(text, sizeof text, "UIDs CRC: %04X", linkdevice_crc(list));
        gtk_label_set_text(GTK_LABEL(labelLinkedCRC), text);
    }
    return 1;
}

void linkedUID_selectionChanged_user_function(GtkTreeSelection *selection, gpointer)
{
    selectFromView(selection);
}

void linkedUID_RowActivated_user_function(GtkTreeView *view, GtkTreePath *, GtkTreeViewColumn *,
                                          gpointer)
{
    selectFromView(gtk_tree_view_get_selection(view));
}

void buttonAddAction(GtkWidget *, gpointer data)
{
    // The holder's array bound in getLinkedBtnBox; it is null when the dialog has no holder, and
    // then the button does nothing.
    uint32_t *list = static_cast<uint32_t *>(data);
    if (!list)
        return;
    // A full list skips the UID dialog, and a returned 0xFFFFFFFF adds nothing; the view is
    // redrawn either way.
    if (!full(list)) {
        uint32_t uid = dialogAddUID(dialogSetupLinkWin);
        if (uid != 0xFFFFFFFFu)
            linkdevice_add(uid, list);
    }
    updateLinkedList(list);
}

void buttonRemAction(GtkWidget *, gpointer data)
{
    uint32_t *list = static_cast<uint32_t *>(data);
    if (!list)
        return;
    // linkedSelRow is not moved, so after row 2 is removed the index points at what was row 3.
    linkdevice_remove(linkedSelRow, list);
    updateLinkedList(list);
}

GtkWidget *getLinkedDeviceList()
{
    linkedUIDDeviceList = gtk_tree_view_new();
    init_linkedUIDDeviceList(linkedUIDDeviceList);
    // Both handlers get null user data and work only through linkedSelRow.
    linkedDeviceList =
        setupList_scrolled(linkedUIDDeviceList, 550, 400,
                           G_CALLBACK(linkedUID_selectionChanged_user_function),
                           G_CALLBACK(linkedUID_RowActivated_user_function));
    return linkedDeviceList;
}

void init_linkedUIDDeviceList(GtkWidget *list)
{
    setupList_columns(list, "#", G_TYPE_INT, "Device UID");
}

GtkWidget *getLinkedBtnBox(uint32_t *list)
{
    GtkWidget *box = gtk_vbox_new(FALSE, 0);
    GtkWidget *add = gtk_button_new_with_label("ADD...");
    // Both buttons get the same pointer, so they edit the holder's array in place.
    g_signal_connect(add, "clicked", G_CALLBACK(buttonAddAction), list);
    GtkWidget *rem = gtk_button_new_with_label("REMOVE");
    g_signal_connect(rem, "clicked", G_CALLBACK(buttonRemAction), list);
    gtk_box_pack_start(GTK_BOX(box), add, FALSE, FALSE, 5);
    gtk_box_pack_start(GTK_BOX(box), rem, FALSE, FALSE, 5);
    return setupFrame(nullptr, GTK_SHADOW_NONE, box, 0);
}

GtkWidget *getLinkedBox(TaldSetup *holder)
{
    uint32_t *list = holder ? holder->linkedUids : nullptr;
    GtkWidget *box = gtk_hbox_new(FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), getLinkedDeviceList(), TRUE, TRUE, 5);
    gtk_box_pack_start(GTK_BOX(box), getLinkedBtnBox(list), FALSE, TRUE, 5);
    return setupFrame(nullptr, GTK_SHADOW_NONE, box, 0);
}

GtkWidget *getDialogSetupLinkWindow(Device *dev, TaldSetup *holder)
{
    GtkWidget *box = gtk_vbox_new(FALSE, 0);
    // Without setup editing, the label lists the UIDs; with it, the label keeps only its heading
    // and the editable list follows.
    bool edit = dev->flags2 & DEV_F2_SETUP_EDIT;
    GString *text = g_string_new("DEVICES:");
    for (int i = 0; i < DEV_LINKED_MAX; i++) {
        uint32_t uid = dev->linkedUids[i];
        // Entries up to LINK_SMALLEST_UID, empty ones included, are neither shown nor copied.
        if (uid <= LINK_SMALLEST_UID)
            continue;
        if (!edit)
            g_string_append_printf(text, "\n %08X", uid);
        // The editor's list is kept sorted, without gaps or repeats.
        if (holder)
            linkdevice_add(uid, holder->linkedUids);
    }
    gtk_box_pack_start(GTK_BOX(box), gtk_label_new(text->str), TRUE, TRUE, 5);
    g_string_free(text, TRUE);
    if (edit) {
        // The label has to exist before updateLinkedList runs, because that call fills both the
        // label and the view that getLinkedBox creates.
        labelLinkedCRC = gtk_label_new("");
        gtk_box_pack_start(GTK_BOX(box), getLinkedBox(holder), FALSE, TRUE, 5);
        gtk_box_pack_start(GTK_BOX(box), labelLinkedCRC, TRUE, TRUE, 5);
        updateLinkedList(holder ? holder->linkedUids : nullptr);
    }
    return setupFrame(nullptr, GTK_SHADOW_NONE, box, 0);
}

int dialogSetupLink(Device *dev, GtkWidget *parent, TaldSetup *holder)
{
    if (!dev)
        return -1;
    linkedSelRow = -1;
    dialogSetupLinkWin = setupDialog_new(dev->uid, parent, "CREATE LOCKED LINK SETUP",
                                         GTK_RESPONSE_OK, "CLEAR LOCKED LINK SETUP",
                                         GTK_RESPONSE_REJECT, "gtk-cancel", GTK_RESPONSE_CANCEL,
                                         nullptr);
    setupDialog_add(dialogSetupLinkWin, getDialogSetupLinkWindow(dev, holder));
    int response = gtk_dialog_run(GTK_DIALOG(dialogSetupLinkWin));
    gtk_widget_destroy(dialogSetupLinkWin);
    // Clearing these makes later calls such as updateLinkedList leave the destroyed widgets alone.
    dialogSetupLinkWin = linkedDeviceList = linkedUIDDeviceList = labelLinkedCRC = nullptr;
    linkedSelRow = -1;
    // Any other response, such as closing the window, counts as cancel.
    return response == GTK_RESPONSE_OK ? 1 : response == GTK_RESPONSE_REJECT ? 0 : -1;
}
