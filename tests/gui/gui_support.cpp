/*
 * Answers GTK dialogs from a GLib timeout, so tests can drive code that blocks inside a dialog's
 * own loop. onDialog queues a matcher and an action. A poll every 5 ms takes the first pending
 * entry that is not already running and searches the visible toplevel dialogs for its match. It
 * runs the action on that dialog and drops the entry once the action reports an answer, or after
 * 400 polls with a test failure. The matchers and actions below build such entries; the other
 * helpers synthesize key and focus events, search widget trees and tree models, and read the main
 * window's device list.
 */
#include "tests/gui/gui_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <list>
#include <memory>

#include <gdk/gdkkeysyms.h>

#include "gui/mainWin.h"

namespace guitest {

namespace {

// One expected dialog: how to recognise it, what to do with it, and how many polls have tried it
// so far.
struct Pending {
    Match match;
    Act act;
    int polls;
    bool busy; // its act runs (and may itself open and answer further dialogs)
};

// A list keeps each entry in place while answers nested inside its act come and go.
std::list<Pending> pending;
guint pollSource;
const int POLL_MS = 5;
// 2000 ms of 5 ms polls: an entry is given up after 400 polls.
const int GIVE_UP_POLLS = 2000 / POLL_MS;

GtkWidget *findToplevel(const Match &match)
{
    GList *all = gtk_window_list_toplevels();
    GtkWidget *found = nullptr;
    // Stops at the first visible dialog the matcher accepts; hidden dialogs and non-dialog windows
    // are skipped.
    for (GList *l = all; l && !found; l = l->next) {
        GtkWidget *w = GTK_WIDGET(l->data);
        if (GTK_IS_DIALOG(w) && gtk_widget_get_visible(w) && match(w))
            found = w;
    }
    // Frees only the list, since gtk_window_list_toplevels does not take references on the windows
    // in it.
    g_list_free(all);
    return found;
}

gboolean poll(gpointer)
{
    // Only the first entry that is not busy is tried on each poll. Dialogs must therefore be
    // registered in the order they will appear: a later entry never answers before an earlier one.
    auto it = pending.begin();
    while (it != pending.end() && it->busy)
        ++it;
    if (it == pending.end()) {
        if (!pending.empty())
            return TRUE; // an act is still running further up the stack
        // Clearing pollSource before the source is removed lets the next onDialog start a new
        // timeout.
        pollSource = 0;
        return FALSE;
    }
    GtkWidget *dialog = findToplevel(it->match);
    bool done = false;
    if (dialog) {
        it->busy = true;
        // busy keeps a nested poll, run while this act waits inside a dialog of its own, from
        // taking the same entry again.
        done = it->act(dialog);
        it->busy = false;
    }
    // Polls are counted whether or not the dialog is present, so an entry whose dialog never
    // appears also fails after about two seconds.
    if (!done && ++it->polls > GIVE_UP_POLLS) {
        ADD_FAILURE() << "a dialog was not answered";
        // A dialog that was found but not answered is cancelled, so the code waiting on it can
        // return.
        if (dialog)
            gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
        done = true;
    }
    if (done)
        pending.erase(it);
    return TRUE;
}

void collect(GtkWidget *w, GType type, std::vector<GtkWidget *> *out)
{
    // Depth-first, the root itself included, children in the order the container lists them.
    if (G_TYPE_CHECK_INSTANCE_TYPE(w, type))
        out->push_back(w);
    if (GTK_IS_CONTAINER(w)) {
        GList *children = gtk_container_get_children(GTK_CONTAINER(w));
        for (GList *l = children; l; l = l->next)
            collect(GTK_WIDGET(l->data), type, out);
        g_list_free(children);
    }
}

} // namespace

void onDialog(Match match, Act act)
{
    // A timeout is added only when none is running; poll removes it once the list is empty.
    pending.push_back({std::move(match), std::move(act), 0, false});
    if (!pollSource)
        pollSource = g_timeout_add(POLL_MS, poll, nullptr);
}

bool allAnswered()
{
    return pending.empty();
}

Match titled(const std::string &title)
{
    return [title](GtkWidget *w) {
        const char *t = gtk_window_get_title(GTK_WINDOW(w));
        // A window without a title never matches.
        return t && title == t;
    };
}

Match messageOfType(GtkMessageType type)
{
    return [type](GtkWidget *w) {
        if (!GTK_IS_MESSAGE_DIALOG(w))
            return false;
        GtkMessageType t;
        g_object_get(w, "message-type", &t, nullptr);
        return t == type;
    };
}

Match fileChooser()
{
    return [](GtkWidget *w) { return GTK_IS_FILE_CHOOSER_DIALOG(w) != 0; };
}

bool respond(GtkWidget *dialog, int response)
{
    gtk_dialog_response(GTK_DIALOG(dialog), response);
    // Always true, so an act can end with `return respond(...)` and count as answered.
    return true;
}

Act respondWith(int response)
{
    return [response](GtkWidget *w) { return respond(w, response); };
}

Act chooseFile(const std::string &path)
{
    // The counter is shared by every copy of the act, so it counts the polls of this one answer.
    auto polls = std::make_shared<int>(0);
    return [path, polls](GtkWidget *d) {
        // The chooser loads its folder in the background and may drop a selection made
        // meanwhile: ask again now and then until it reports the file.
        if ((*polls)++ % 20 == 0)
            gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(d), path.c_str());
        // The filename is set on calls 0, 20, 40, …, about every 100 ms at the 5 ms poll. The act
        // accepts only once the chooser returns exactly `path`.
        char *now = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d));
        bool ready = now && path == now;
        g_free(now);
        return ready && respond(d, GTK_RESPONSE_ACCEPT);
    };
}

void pressKey(GtkWidget *toplevel, guint keyval, guint state)
{
    // Key bindings match the hardware key code: take the one the keymap has for the key.
    GdkKeymapKey *keys = nullptr;
    gint count = 0;
    // The keymap entries are g_free'd at the end; with no entry, the keycode and group fall back
    // to 0.
    gdk_keymap_get_entries_for_keyval(gdk_keymap_get_default(), keyval, &keys, &count);
    EXPECT_GT(count, 0) << "no key for keyval " << keyval;
    // A button activated from the keyboard clicks when the key comes up: press and release.
    for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
        GdkEvent *event = gdk_event_new(type);
        // The event holds a reference on the window, which gdk_event_free releases, just as it
        // frees the string duplicated below.
        event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(toplevel)));
        event->key.send_event = TRUE;
        event->key.time = GDK_CURRENT_TIME;
        event->key.keyval = keyval;
        // Release events carry GDK_RELEASE_MASK on top of the given modifier state.
        event->key.state = state | (type == GDK_KEY_RELEASE ? GDK_RELEASE_MASK : 0);
        gchar utf8[8] = "";
        const gunichar c = gdk_keyval_to_unicode(keyval);
        // Printable characters get their UTF-8 text unless Control is held, e.g. 'a' gives "a"
        // while Return gives an empty string.
        if (g_unichar_isprint(c) && !(state & GDK_CONTROL_MASK))
            utf8[g_unichar_to_utf8(c, utf8)] = 0;
        event->key.string = g_strdup(utf8);
        event->key.length = static_cast<gint>(strlen(utf8));
        event->key.hardware_keycode = count > 0 ? static_cast<guint16>(keys[0].keycode) : 0;
        event->key.group = count > 0 ? static_cast<guint8>(keys[0].group) : 0;
        // Delivered directly to the widget tree, without a round trip through the window system.
        gtk_main_do_event(event);
        gdk_event_free(event);
    }
    g_free(keys);
}

void typeText(GtkWidget *toplevel, const std::string &text)
{
    // One press and release per UTF-8 character, mapped to its keyval.
    for (const char *p = text.c_str(); *p; p = g_utf8_next_char(p))
        pressKey(toplevel, gdk_unicode_to_keyval(g_utf8_get_char(p)), 0);
}

void giveFocus(GtkWidget *toplevel)
{
    // A synthetic focus-in, so the toplevel acts as the focused window when key events arrive.
    GdkEvent *event = gdk_event_new(GDK_FOCUS_CHANGE);
    event->focus_change.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(toplevel)));
    event->focus_change.send_event = TRUE;
    event->focus_change.in = TRUE;
    gtk_main_do_event(event);
    gdk_event_free(event);
}

bool pressEnter(GtkWidget *dialog)
{
    bool answered = false;
    // The flag is set only if the dialog emits response while the key events are handled.
    gulong handler = g_signal_connect_swapped(
        dialog, "response", G_CALLBACK(+[](bool *flag) { *flag = true; }), &answered);
    g_object_ref(dialog); // the response may destroy it
    pressKey(dialog, GDK_Return, 0);
    // The handler is removed before the extra reference is dropped, while the dialog surely still
    // exists.
    g_signal_handler_disconnect(dialog, handler);
    g_object_unref(dialog);
    return answered;
}

Act enterIn(std::function<GtkWidget *(GtkWidget *)> focus)
{
    return [focus](GtkWidget *d) {
        if (focus)
            gtk_widget_grab_focus(focus(d));
        // If Enter produced no response, the test fails and the dialog is cancelled so the waiting
        // code can go on. The act still returns true, so its entry is removed.
        if (!pressEnter(d)) {
            ADD_FAILURE() << "Enter gave the dialog no response";
            respond(d, GTK_RESPONSE_CANCEL);
        }
        return true;
    };
}

bool insideToplevel(GtkWidget *w, GdkRectangle *where)
{
    GtkWidget *top = gtk_widget_get_toplevel(w);
    GtkAllocation a, t;
    gtk_widget_get_allocation(w, &a);
    gtk_widget_get_allocation(top, &t);
    int x = 0, y = 0;
    // False when the two widgets share no toplevel or are not realized.
    if (!gtk_widget_translate_coordinates(w, top, 0, 0, &x, &y))
        return false;
    if (where)
        *where = {x, y, a.width, a.height};
    // Fully inside: a 100x20 widget at 10,10 fits in a 120x40 toplevel (110 ≤ 120, 30 ≤ 40), but
    // at 30,30 it does not (130 > 120).
    return x >= 0 && y >= 0 && x + a.width <= t.width && y + a.height <= t.height;
}

std::string messageText(GtkWidget *dialog)
{
    // The primary label is the first one with text; the secondary one stays empty.
    for (GtkWidget *label : findAll(gtk_dialog_get_content_area(GTK_DIALOG(dialog)),
                                    GTK_TYPE_LABEL)) {
        // gtk_label_get_text returns the text without its markup, so markup-formatted messages
        // compare against plain text.
        const char *t = gtk_label_get_text(GTK_LABEL(label));
        if (t && *t)
            return t;
    }
    return "";
}

std::vector<GtkWidget *> findAll(GtkWidget *root, GType type)
{
    std::vector<GtkWidget *> out;
    collect(root, type, &out);
    return out;
}

GtkWidget *buttonLabelled(GtkWidget *root, const std::string &label)
{
    for (GtkWidget *b : findAll(root, GTK_TYPE_BUTTON)) {
        const char *l = gtk_button_get_label(GTK_BUTTON(b));
        // Exact match against the label string, which for stock buttons is the stock id such as
        // gtk-open.
        if (l && label == l)
            return b;
    }
    return nullptr;
}

std::vector<std::string> modelTexts(GtkTreeModel *model, int column)
{
    std::vector<std::string> out;
    GtkTreeIter iter;
    for (bool ok = gtk_tree_model_get_iter_first(model, &iter); ok;
         ok = gtk_tree_model_iter_next(model, &iter)) {
        char *text = nullptr;
        // The column must hold strings; a null cell yields an empty entry.
        gtk_tree_model_get(model, &iter, column, &text, -1);
        out.push_back(text ? text : "");
        g_free(text);
    }
    return out;
}

std::string shownByTick(GtkMessageType type)
{
    std::string shown = "(no dialog)";
    // The act runs only if progress() shows a matching dialog within this one tick; otherwise the
    // result stays "(no dialog)".
    onDialog(messageOfType(type), [&](GtkWidget *d) {
        shown = messageText(d);
        return respond(d, GTK_RESPONSE_OK);
    });
    progress();
    return shown;
}

std::vector<std::string> rowTexts()
{
    // Column 1 of the device list holds the row text.
    return modelTexts(gtk_tree_view_get_model(GTK_TREE_VIEW(deviceList)), 1);
}

std::vector<int> rowNumbers()
{
    std::vector<int> out;
    GtkTreeModel *model = gtk_tree_view_get_model(GTK_TREE_VIEW(deviceList));
    GtkTreeIter iter;
    for (bool ok = gtk_tree_model_get_iter_first(model, &iter); ok;
         ok = gtk_tree_model_iter_next(model, &iter)) {
        int n = 0;
        // Column 0 holds an int per row.
        gtk_tree_model_get(model, &iter, 0, &n, -1);
        out.push_back(n);
    }
    return out;
}

void selectRow(int n)
{
    // Rows are numbered from 1: selectRow(1) selects index 0.
    GtkTreePath *path = gtk_tree_path_new_from_indices(n - 1, -1);
    gtk_tree_selection_select_path(gtk_tree_view_get_selection(GTK_TREE_VIEW(deviceList)), path);
    gtk_tree_path_free(path);
}

void drain()
{
    // Handles queued events without blocking, until none is pending.
    while (gtk_events_pending())
        gtk_main_iteration_do(FALSE);
}

} // namespace guitest
