/*
 * Building blocks shared by the setup dialogs: modal dialogs titled with the device UID, frames,
 * text combos filled from fixed-width string tables and read by index, two-column list views in
 * scrolled windows, and copying of names into the fixed device name field. Some of the helpers
 * work together so that Enter confirms a dialog: the dialog's default response is set to OK,
 * entries pass Enter on to it, and combos are kept from taking Enter themselves.
 */
#include "gui/setup/setupWidgets.h"

#include <cstdarg>
#include <cstring>
#include <glib/gprintf.h>

#include "platform/safe_text.h"

GtkWidget *setupDialog_new(uint32_t uid, GtkWidget *parent, const char *firstButton, ...)
{
    char title[32];
    g_snprintf(title, sizeof title, "Device %08X", uid);
    // The dialog is made without buttons; the variadic arguments add them as pairs of label and
    // response id, ended by a null label, e.g. "gtk-ok", GTK_RESPONSE_OK, nullptr.
    GtkWidget *dialog = gtk_dialog_new_with_buttons(
        title, parent ? GTK_WINDOW(parent) : nullptr,
        static_cast<GtkDialogFlags>(GTK_DIALOG_DESTROY_WITH_PARENT | GTK_DIALOG_MODAL), nullptr,
        nullptr);
    va_list ap;
    va_start(ap, firstButton);
    // The label is read in the loop step and its response id in the body, so every label must be
    // followed by its id.
    for (const char *text = firstButton; text; text = va_arg(ap, const char *))
        gtk_dialog_add_button(GTK_DIALOG(dialog), text, va_arg(ap, int));
    va_end(ap);
    return dialog;
}

void setupDialog_add(GtkWidget *dialog, GtkWidget *content)
{
    gtk_container_add(GTK_CONTAINER(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), content);
    // gtk_dialog_run shows only the dialog window itself, so the content is shown here.
    gtk_widget_show_all(content);
}

void setupDialog_size(GtkWidget *dialog, int width, int height)
{
    // A default size, not a size request: a request also caps the window, and content
    // taller or wider than it is then drawn under the buttons or past the edge.
    gtk_window_set_default_size(GTK_WINDOW(dialog), width, height);
}

void setupDialog_enterConfirms(GtkWidget *dialog)
{
    // Enter in an entry set up by setupEntry_confirms then gives GTK_RESPONSE_OK.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
}

void setupEntry_confirms(GtkWidget *entry)
{
    gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
}

namespace {

void noDefault(GtkWidget *child, gpointer)
{
    // The combo's own button would otherwise take Enter as a click and open the list.
    if (GTK_IS_BUTTON(child))
        gtk_widget_set_receives_default(child, FALSE);
}

void comboButtonsNoDefault(GtkWidget *combo, GtkStyle *, gpointer)
{
    gtk_container_forall(GTK_CONTAINER(combo), noDefault, nullptr);
}

} // namespace

void setupCombo_enterConfirms(GtkWidget *combo)
{
    comboButtonsNoDefault(combo, nullptr, nullptr);
    // A theme change can build the combo's button anew.
    g_signal_connect_after(combo, "style-set", G_CALLBACK(comboButtonsNoDefault), nullptr);
}

GtkWidget *setupFrame(const char *label, GtkShadowType shadow, GtkWidget *child, int padding)
{
    GtkWidget *frame = gtk_frame_new(label);
    gtk_frame_set_shadow_type(GTK_FRAME(frame), shadow);
    // A positive padding wraps the child in a box that adds that much space above and below it.
    if (padding > 0) {
        GtkWidget *box = gtk_vbox_new(FALSE, 0);
        gtk_box_pack_start(GTK_BOX(box), child, FALSE, TRUE, padding);
        gtk_container_add(GTK_CONTAINER(frame), box);
    } else {
        gtk_container_add(GTK_CONTAINER(frame), child);
    }
    return frame;
}

GtkWidget *setupCombo_new(const char *items, int stride, int count, int active)
{
    GtkWidget *combo = gtk_combo_box_text_new();
    for (int i = 0; i < count; i++)
        gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(combo), items + i * stride);
    // An `active` outside 0 to count - 1 leaves the new combo with nothing selected.
    setupCombo_select(combo, active);
    return combo;
}

int setupCombo_count(GtkWidget *combo)
{
    return gtk_tree_model_iter_n_children(gtk_combo_box_get_model(GTK_COMBO_BOX(combo)),
                                          nullptr);
}

int setupCombo_index(GtkWidget *combo)
{
    int active = gtk_combo_box_get_active(GTK_COMBO_BOX(combo));
    // No selection reads the same as the first item.
    return active < 0 ? 0 : active;
}

int setupCombo_select(GtkWidget *combo, int value)
{
    // Out of range leaves the current selection, and the 0 lets callers such as loadChoice report
    // the value as ignored.
    if (value < 0 || value >= setupCombo_count(combo))
        return 0;
    gtk_combo_box_set_active(GTK_COMBO_BOX(combo), value);
    return 1;
}

void setup_copyName(char *dst, const char *text)
{
    // The field is zero-filled and at most DEV_NAME_LEN - 1 bytes are copied, so it always ends in
    // a zero byte.
    memset(dst, 0, DEV_NAME_LEN);
    if (!text)
        return;
    size_t len = strlen(text);
    if (len > DEV_NAME_LEN - 1) {
        len = DEV_NAME_LEN - 1;
        // text[len] is the first byte cut off. While it is a UTF-8 continuation byte (10xxxxxx),
        // the cut falls inside a character, so len steps back to that character's lead byte and
        // the whole character is dropped.
        while (len > 0 && (static_cast<unsigned char>(text[len]) & 0xC0) == 0x80)
            len--;
    }
    memcpy(dst, text, len);
}

char *setup_nameText(const char *field)
{
    // The buffer is sized by safetext_size for a field of DEV_NAME_LEN bytes; the result is
    // duplicated, so the caller frees it with g_free.
    char name[safetext_size(DEV_NAME_LEN)];
    return g_strdup(safetext(name, sizeof name, field, DEV_NAME_LEN));
}

void setupList_columns(GtkWidget *view, const char *title0, GType type0, const char *title1)
{
    const char *titles[] = {title0, title1};
    for (int i = 0; i < 2; i++) {
        GtkCellRenderer *renderer = gtk_cell_renderer_text_new();
        GtkTreeViewColumn *column =
            gtk_tree_view_column_new_with_attributes(titles[i], renderer, "text", i, nullptr);
        gtk_tree_view_append_column(GTK_TREE_VIEW(view), column);
    }
    // Store column 0 has type0 and column 1 holds text; each view column shows the store column
    // with the same index.
    GtkListStore *store = gtk_list_store_new(2, type0, G_TYPE_STRING);
    gtk_tree_view_set_model(GTK_TREE_VIEW(view), GTK_TREE_MODEL(store));
    // The view holds its own reference to the store, so this one is released.
    g_object_unref(store);
}

GtkWidget *setupList_scrolled(GtkWidget *view, int width, int height, GCallback changed,
                              GCallback activated)
{
    GtkWidget *scrolled = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_AUTOMATIC,
                                   GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scrolled), GTK_SHADOW_ETCHED_IN);
    // A size request, so the list never shrinks below width by height.
    gtk_widget_set_size_request(scrolled, width, height);
    gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(view), TRUE);
    gtk_container_add(GTK_CONTAINER(scrolled), view);
    g_signal_connect(gtk_tree_view_get_selection(GTK_TREE_VIEW(view)), "changed", changed,
                     nullptr);
    g_signal_connect(view, "row-activated", activated, nullptr);
    return scrolled;
}
