/*
 * Builds the main window's widgets into global pointers, each built once, and keeps the device
 * list in step with the device table. The reader's tick hook (installed by mainWin_connectReader)
 * calls progress. progress drives the bar and the enabling from the firmware transfer state, shows
 * any pending message, rewrites only the rows that changed, keeps the highlight on selected_dev
 * and decides whether PROPRIETARY is visible. Selecting a row writes selected_dev, which the
 * commands act on; activating a row also opens the setup. destroy removes the reader hooks and
 * clears `window`.
 */
#include "gui/mainWin.h"

#include <cstring>
#include <glib/gprintf.h>

#include "firmware/fw_state.h"
#include "app/message.h"
#include "app/settings.h"
#include "app/window_logic.h"
#include "cable/reader.h"
#include "devices/devices.h"
#include "gui/commandActions.h"
#include "gui/fwUpdate.h"
#include "gui/messageDialogs.h"
#include "gui/setupActions.h"
#include "gui/windowIcon.h"

GtkWidget *window;
GtkWidget *scrolledDeviceList;
GtkWidget *deviceList;
GtkWidget *table;
GtkWidget *progressBar;
GtkWidget *bGroupService;
GtkWidget *buttonDiscovery;
GtkWidget *buttonIdentify;
GtkWidget *buttonSetup;
GtkWidget *buttonLearn;
GtkWidget *buttonTestRelay;
GtkWidget *buttonUpdateFW;
GtkWidget *buttonEBoard;
GtkWidget *buttonProprietary;
GtkWidget *buttonGenUID;
// Starts at 1 because widgets are created sensitive. updateProgressBar compares against it so that
// componentEnable runs only when the transfer state flips.
uint8_t compEnabled = 1;

namespace {

// Indices into the list store; their order matches the column types given to gtk_list_store_new in
// init_deviceList (int, then string).
enum { COL_NUMBER, COL_TEXT };

// Creates the button and connects its handler only on the first call; later calls return the same
// widget without connecting the handler again.
GtkWidget *makeButton(GtkWidget **button, const char *label, GCallback action)
{
    if (*button)
        return *button;
    *button = gtk_button_new_with_label(label);
    g_signal_connect(*button, "clicked", action, nullptr);
    gtk_widget_show(*button);
    return *button;
}

void addColumn(GtkWidget *list, const char *title, int column)
{
    GtkCellRenderer *renderer = gtk_cell_renderer_text_new();
    GtkTreeViewColumn *col =
        gtk_tree_view_column_new_with_attributes(title, renderer, "text", column, nullptr);
    gtk_tree_view_append_column(GTK_TREE_VIEW(list), col);
}

GtkListStore *store()
{
    // Null until getDeviceList has created the view, so refreshRows and list_remove_all do nothing
    // before then.
    return deviceList ? GTK_LIST_STORE(gtk_tree_view_get_model(GTK_TREE_VIEW(deviceList)))
                      : nullptr;
}

// The UID shown in row number n (1 to DEV_MAX) at this moment.
uint32_t uidOfRow(GtkTreeModel *model, GtkTreeIter *iter)
{
    int n = 0;
    gtk_tree_model_get(model, iter, COL_NUMBER, &n, -1);
    // Row number n shows array entry n-1, so the UID is read from the table at this moment rather
    // than stored in the row. For example, row 3 gives getDevicesArray()[2].uid; a number outside
    // 1 to DEV_MAX gives NO_DEVICE.
    return n >= 1 && n <= DEV_MAX ? getDevicesArray()[n - 1].uid : NO_DEVICE;
}

void refreshRows()
{
    GtkListStore *rows = store();
    if (!rows)
        return;
    GtkTreeModel *model = GTK_TREE_MODEL(rows);
    GtkTreeIter iter;
    // `valid` says whether `iter` points at an existing row. Once the rows run out, each further
    // record gets a newly appended row, and the flag passed to window_tickRowChanged is 1.
    bool valid = gtk_tree_model_get_iter_first(model, &iter);
    static char text[ROW_TEXT_SIZE];
    int n = 1;
    for (; n <= DEV_MAX; n++) {
        // Only rows whose text changed are written: writing the same text again would
        // make the view measure and draw the row anew, every row twenty times a second.
        // Rows are rewritten in place so that the selection and the scroll position stay.
        const int row = window_tickRowChanged(n - 1, valid ? 0 : 1, text, sizeof text);
        if (row == WINDOW_ROW_END)
            break;
        if (!valid)
            gtk_list_store_append(rows, &iter);
        if (row == WINDOW_ROW_CHANGED)
            gtk_list_store_set(rows, &iter, COL_NUMBER, n, COL_TEXT, text, -1);
        // Moving past the last row clears `valid`, so every later record is appended too.
        valid = gtk_tree_model_iter_next(model, &iter);
    }
    // The table holds fewer records than the list has rows: the rest go.
    if (valid) {
        // n-1 rows are kept. For example, with 3 records and 5 rows, the loop stops at n = 4,
        // window_rowsForget(3) is called, and rows 4 and 5 are removed. gtk_list_store_remove
        // moves `iter` to the next row and returns FALSE after the last one.
        window_rowsForget(n - 1);
        while (gtk_list_store_remove(rows, &iter)) {
        }
    }
}

// A device sorted in above the selected one moves it down a row: the highlight follows it,
// so that what is highlighted is what the commands act on.
void followSelection()
{
    // NO_DEVICE and 0 are skipped: there is no device row to follow.
    if (!deviceList || selected_dev == NO_DEVICE || selected_dev == 0)
        return;
    GtkTreeSelection *selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(deviceList));
    GtkTreeModel *model;
    GtkTreeIter iter;
    // Nothing needs to move when no row is highlighted or the highlighted row already shows
    // selected_dev.
    if (!gtk_tree_selection_get_selected(selection, &model, &iter) ||
        uidOfRow(model, &iter) == selected_dev)
        return;
    const Device *d = getDevUID(selected_dev);
    if (!d)
        return;
    // The row index equals the device's position in the array. Moving the cursor selects that row,
    // and selectionChanged_user_function then writes the same UID back.
    GtkTreePath *path = gtk_tree_path_new_from_indices(static_cast<int>(d - getDevicesArray()), -1);
    gtk_tree_view_set_cursor(GTK_TREE_VIEW(deviceList), path, nullptr, FALSE);
    gtk_tree_path_free(path);
}

// GTK's interactive search (typing in the list, or Ctrl+F) finds a row whose text holds
// the typed text anywhere: UID, name, brand or model. GTK wants FALSE for a match.
gboolean searchRow(GtkTreeModel *model, gint column, const gchar *key, GtkTreeIter *iter,
                   gpointer)
{
    gchar *text = nullptr;
    // gtk_tree_model_get returns a copy of the text, which is freed below.
    gtk_tree_model_get(model, iter, column, &text, -1);
    const bool found = window_rowMatches(text, key);
    g_free(text);
    return !found;
}

void tickHook()
{
    // The hook returns nothing, so progress's result is dropped.
    progress();
}

void setVisible(GtkWidget *widget, int32_t key)
{
    // Null widgets are skipped, because settings can be applied before every widget exists.
    if (widget)
        gtk_widget_set_visible(widget, key != 0);
}

void setSensitive(GtkWidget *widget, int flag)
{
    if (widget)
        gtk_widget_set_sensitive(widget, flag);
}

} // namespace

GtkWidget *getButtonDiscovery()
{
    return makeButton(&buttonDiscovery, "DISCOVERY", G_CALLBACK(buttonDiscoveryAction));
}

GtkWidget *getButtonIdentify()
{
    return makeButton(&buttonIdentify, "IDENTIFY", G_CALLBACK(buttonIdentifyAction));
}

GtkWidget *getButtonSetup()
{
    return makeButton(&buttonSetup, "SETUP DEVICE", G_CALLBACK(buttonSetupAction));
}

GtkWidget *getButtonLearn()
{
    return makeButton(&buttonLearn, "LEARN", G_CALLBACK(buttonLearnAction));
}

GtkWidget *getButtonTestRelay()
{
    return makeButton(&buttonTestRelay, "TEST RELAY", G_CALLBACK(buttonTestRelayAction));
}

GtkWidget *getButtonUpdateFw()
{
    return makeButton(&buttonUpdateFW, "UPDATE FW", G_CALLBACK(buttonUpdateFWAction));
}

GtkWidget *getButtonEBoard()
{
    return makeButton(&buttonEBoard, "BOARD", G_CALLBACK(buttonEBoardAction));
}

GtkWidget *getButtonProprietary()
{
    return makeButton(&buttonProprietary, "PROPRIETARY", G_CALLBACK(buttonProprietaryAction));
}

GtkWidget *getButtonGenUID()
{
    return makeButton(&buttonGenUID, "GENERATE UID", G_CALLBACK(buttonGenUIDAction));
}

void init_deviceList(GtkWidget *list)
{
    addColumn(list, "#", COL_NUMBER);
    addColumn(list, "Devices", COL_TEXT);
    GtkListStore *rows = gtk_list_store_new(2, G_TYPE_INT, G_TYPE_STRING);
    // After the unref, the view holds the store's only reference, so the store goes away with the
    // view.
    gtk_tree_view_set_model(GTK_TREE_VIEW(list), GTK_TREE_MODEL(rows));
    g_object_unref(rows);
    gtk_tree_view_set_enable_search(GTK_TREE_VIEW(list), TRUE);
    // Typing searches the text column through searchRow instead of GTK's prefix match.
    gtk_tree_view_set_search_column(GTK_TREE_VIEW(list), COL_TEXT);
    gtk_tree_view_set_search_equal_func(GTK_TREE_VIEW(list), searchRow, nullptr, nullptr);
}

GtkWidget *getDeviceList()
{
    // Built once; every later call returns the same scrolled window.
    if (scrolledDeviceList)
        return scrolledDeviceList;
    scrolledDeviceList = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolledDeviceList), GTK_POLICY_AUTOMATIC,
                                   GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scrolledDeviceList),
                                        GTK_SHADOW_ETCHED_IN);
    gtk_widget_set_size_request(scrolledDeviceList, 650, 535);
    deviceList = gtk_tree_view_new();
    gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(deviceList), TRUE);
    init_deviceList(deviceList);
    // "changed" also fires when followSelection moves the cursor, not only for clicks.
    g_signal_connect(gtk_tree_view_get_selection(GTK_TREE_VIEW(deviceList)), "changed",
                     G_CALLBACK(selectionChanged_user_function), nullptr);
    g_signal_connect(deviceList, "row-activated", G_CALLBACK(listRowActivated_user_function),
                     nullptr);
    gtk_container_add(GTK_CONTAINER(scrolledDeviceList), deviceList);
    gtk_widget_show(deviceList);
    gtk_widget_show(scrolledDeviceList);
    return scrolledDeviceList;
}

GtkWidget *getButtonsPanel()
{
    // Unlike the buttons, the containers are new on each call.
    GtkWidget *fixed = gtk_fixed_new();
    GtkWidget *box = gtk_vbox_new(FALSE, 2);
    gtk_container_set_border_width(GTK_CONTAINER(box), 0);
    gtk_fixed_put(GTK_FIXED(fixed), box, 0, 0);
    gtk_box_pack_start(GTK_BOX(box), getButtonDiscovery(), FALSE, TRUE, 2);
    gtk_box_pack_start(GTK_BOX(box), getButtonIdentify(), FALSE, FALSE, 2);
    gtk_box_pack_start(GTK_BOX(box), getButtonSetup(), FALSE, FALSE, 2);

    // Hiding this frame (cfg.service) hides all six service buttons together.
    bGroupService = gtk_frame_new("SERVICE");
    gtk_frame_set_shadow_type(GTK_FRAME(bGroupService), GTK_SHADOW_ETCHED_OUT);
    gtk_box_pack_start(GTK_BOX(box), bGroupService, FALSE, FALSE, 16);
    GtkWidget *service = gtk_vbox_new(FALSE, 2);
    gtk_container_set_border_width(GTK_CONTAINER(service), 0);
    gtk_container_add(GTK_CONTAINER(bGroupService), service);
    // The order of this array is the order of the buttons on screen.
    GtkWidget *serviceButtons[] = {getButtonLearn(),  getButtonTestRelay(),   getButtonUpdateFw(),
                                   getButtonEBoard(), getButtonProprietary(), getButtonGenUID()};
    for (GtkWidget *b : serviceButtons)
        gtk_box_pack_start(GTK_BOX(service), b, FALSE, FALSE, 2);
    gtk_widget_show(service);
    gtk_widget_show(bGroupService);
    gtk_widget_show(box);
    gtk_widget_show(fixed);
    return fixed;
}

GtkWidget *getDevPanel()
{
    GtkWidget *frame = gtk_frame_new(nullptr);
    gtk_frame_set_shadow_type(GTK_FRAME(frame), GTK_SHADOW_NONE);
    GtkWidget *box = gtk_hbox_new(FALSE, 0);
    gtk_container_set_border_width(GTK_CONTAINER(box), 0);
    gtk_container_add(GTK_CONTAINER(frame), box);
    gtk_box_pack_start(GTK_BOX(box), getDeviceList(), TRUE, TRUE, 5);
    gtk_box_pack_start(GTK_BOX(box), getButtonsPanel(), FALSE, TRUE, 5);
    gtk_widget_show(box);
    gtk_widget_show(frame);
    return frame;
}

GtkWidget *getProgressBar()
{
    // `table` marks the bar as built; later calls return it.
    if (table)
        return table;
    progressBar = gtk_progress_bar_new();
    table = gtk_table_new(1, 1, TRUE);
    gtk_table_attach_defaults(GTK_TABLE(table), progressBar, 0, 200, 0, 20);
    gtk_widget_show(progressBar);
    gtk_widget_show(table);
    return table;
}

void mainWin_applySettings()
{
    // PROPRIETARY is not set here, because progress decides its visibility on every tick.
    setVisible(buttonDiscovery, cfg.discovery);
    setVisible(buttonIdentify, cfg.identify);
    setVisible(buttonSetup, cfg.setup_device);
    setVisible(bGroupService, cfg.service);
    setVisible(buttonLearn, cfg.learn);
    setVisible(buttonTestRelay, cfg.test_relay);
    setVisible(buttonUpdateFW, cfg.update_fw);
    setVisible(buttonEBoard, cfg.board);
    setVisible(buttonGenUID, cfg.generate_uid);
}

void mainWin_connectReader()
{
    ReaderWindowHooks hooks = {tickHook, updateWindowTitle, componentEnable};
    reader_setWindowHooks(&hooks);
}

GtkWidget *mainWin_build()
{
    // A non-null `window` means it is built; destroy sets it back to null.
    if (window)
        return window;
    windowIcon_setDefault();
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // Handlers run in the order they were connected: destroy removes the reader hooks before
    // gtk_main_quit runs.
    g_signal_connect(window, "destroy", G_CALLBACK(destroy), nullptr);
    g_signal_connect_swapped(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_container_set_border_width(GTK_CONTAINER(window), 5);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);

    GtkWidget *box = gtk_vbox_new(FALSE, 5);
    gtk_container_set_border_width(GTK_CONTAINER(box), 2);
    gtk_container_add(GTK_CONTAINER(window), box);
    gtk_box_pack_start(GTK_BOX(box), getDevPanel(), TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(box), getProgressBar(), FALSE, FALSE, 0);
    gtk_widget_show(box);

    // Settings are applied before the window is shown, so a hidden button never appears.
    mainWin_applySettings();
    gtk_widget_show(window);
    // The title is set only once the window exists, because updateWindowTitle returns without one.
    updateWindowTitle();
    // The hooks come last, so the reader's tick only reaches a finished window.
    mainWin_connectReader();
    return window;
}

void createGUI()
{
    // No arguments are passed, because main has already parsed the command line itself.
    gtk_init(nullptr, nullptr);
    mainWin_build();
    g_printf("GTK reader\n");
    startReaderTimer();
    g_printf("GTK main\n");
    // Returns once the window's destroy handler ends the main loop.
    gtk_main();
}

void updateProgressBar(int32_t v, int32_t t)
{
    if (progressBar) {
        // For example, 340 of 1024 gives 0.33. While a transfer runs, a count at or past the total
        // shows 0.99. Otherwise the bar is full, and that includes the idle 0 of 0.
        double fraction = 1.0;
        if (v < t)
            fraction = t > 0 && v > 0 ? static_cast<double>(v) / t : 0.0;
        else if (thrTrans == THR_TRANS_RUNNING)
            fraction = 0.99;   // the full bar waits for the bootloader's "END"
        gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(progressBar), fraction);
        // The figures only while a transfer runs; the bar alone says nothing of an old one.
        char text[FW_PROGRESS_TEXT] = "";
        if (thrTrans == THR_TRANS_RUNNING)
            fwUpdate_progressText(text, sizeof text, v, t);
        const char *shown = gtk_progress_bar_get_text(GTK_PROGRESS_BAR(progressBar));
        // The text is set only when it differs, so an unchanged tick does not redraw the bar; a
        // bar with no text reads as "".
        if (g_strcmp0(shown ? shown : "", text) != 0)
            gtk_progress_bar_set_text(GTK_PROGRESS_BAR(progressBar), text);
    }
    // Because compEnabled is checked, the widgets are disabled once when a transfer starts and
    // enabled once when it ends, not on every tick.
    if (thrTrans == THR_TRANS_RUNNING && compEnabled)
        componentEnable(0);
    else if (thrTrans != THR_TRANS_RUNNING && !compEnabled)
        componentEnable(1);
    // A positive msgType is a pending information message, a negative one an error, and MSG_NONE
    // means nothing is pending.
    if (msgType > MSG_NONE)
        messageInfo_show();
    else if (msgType < MSG_NONE)
        messageError_show();
}

gboolean progress()
{
    updateProgressBar(pStatusSt, pStatusTop);
    // Set while this tick reads the device table for the rows, the selection and PROPRIETARY, and
    // cleared afterwards.
    dev_rd_lock = 1;
    refreshRows();
    followSelection();
    if (buttonProprietary)
        gtk_widget_set_visible(buttonProprietary, window_proprietaryVisible(&cfg, selected_dev));
    dev_rd_lock = 0;
    return TRUE;
}

void list_remove_all()
{
    GtkListStore *rows = store();
    // The store is cleared only when it has rows.
    if (rows && gtk_tree_model_iter_n_children(GTK_TREE_MODEL(rows), nullptr) > 0)
        gtk_list_store_clear(rows);
    // Always forgets every row, matching the count that refreshRows passes when it drops rows, so
    // the next tick starts over from row 1.
    window_rowsForget(0);
}

void selectionChanged_user_function(GtkTreeSelection *selection, gpointer)
{
    GtkTreeModel *model;
    GtkTreeIter iter;
    // With no row selected, selected_dev keeps its last value.
    if (gtk_tree_selection_get_selected(selection, &model, &iter))
        selected_dev = uidOfRow(model, &iter);
}

void listRowActivated_user_function(GtkTreeView *view, GtkTreePath *, GtkTreeViewColumn *,
                                    gpointer)
{
    GtkTreeModel *model;
    GtkTreeIter iter;
    if (!gtk_tree_selection_get_selected(gtk_tree_view_get_selection(view), &model, &iter))
        return;
    // Double-click or Enter first selects the row's device, then runs SETUP DEVICE as its button
    // would.
    selected_dev = uidOfRow(model, &iter);
    buttonSetupAction(nullptr, nullptr);
}

void componentEnable(int flag)
{
    // Any nonzero flag is stored as 1.
    compEnabled = flag ? 1 : 0;
    // The list is included so that the selection cannot change during a transfer. The SERVICE
    // frame is not in the array, but each of its buttons is.
    GtkWidget *widgets[] = {buttonDiscovery, buttonGenUID,    buttonProprietary,  buttonEBoard,
                            buttonIdentify,  buttonLearn,     buttonTestRelay,    buttonUpdateFW,
                            scrolledDeviceList, deviceList,   buttonSetup};
    for (GtkWidget *w : widgets)
        setSensitive(w, flag);
}

void updateWindowTitle()
{
    if (!window)
        return;
    char title[TITLE_SIZE];
    getTitle(title, sizeof title);
    gtk_window_set_title(GTK_WINDOW(window), title);
}

void destroy(GtkWidget *, gpointer)
{
    // The widgets are gone: the reader must not reach them any more.
    reader_setWindowHooks(nullptr);
    // Clearing `window` lets updateWindowTitle and mainWin_build see that the window is gone.
    window = nullptr;
    // The loop is quit only while one is running, as when mainWin_build is used without createGUI.
    if (gtk_main_level() > 0)
        gtk_main_quit();
}
