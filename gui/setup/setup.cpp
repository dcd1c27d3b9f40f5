/*
 * Builds and runs the main setup dialog of a device: a channel list with each channel's group on
 * the left, and a panel of options and buttons on the right. The groups being edited live in
 * setupGroup. The group button or a row activation opens the group dialog for selected_chann, and
 * updateChannels rewrites the list after each change and every 50 ms, so the address combo's value
 * also shows in the channel text. On OK dialogSetup copies the widgets and setupGroup into the
 * caller's McSetup; setup_reset clears this state and some shared globals of other dialogs.
 */
#include "gui/setup/setup.h"

#include <cstdio>
#include <cstring>
#include <glib/gprintf.h>

#include "gui/setup/dialogSetupChannelGroup.h"
#include "gui/setup/setupWidgets.h"

GtkWidget *dialogSetupWin;
GtkWidget *channelList;
GtkWidget *scrolledChannelList;
GtkWidget *btnSetupGroup;
GtkWidget *btnAutoreset;
GtkWidget *btnPickleMode;
GtkWidget *comboDevAddress;
GtkWidget *comboDevFPMute;
GtkWidget *nameEntry;
GtkWidget *btnDefault;
GtkWidget *btnMCSave;
GtkWidget *btnMCLoad;
// The working copy of the groups, copied from the device at opening and into the McSetup on OK.
uint8_t setupGroup[DEV_GROUPS_MAX];
// Channel count of the device, including channel 0, which is not listed.
uint8_t channels;
int32_t selected_chann; // starting value from setup_reset (gui_resetAll)
char devAddress[SETUP_ADDRESSES][SETUP_TEXT];
const char devFPMute[SETUP_FPMUTES][SETUP_TEXT] = {"OFF", "10 sec", "30 sec", "60 sec"};
// Lives at file scope so the Load handler's data pointer stays valid after the panel is built.
SetupLoadContext uData;

namespace {

// The device as it was when the dialog opened. Status packets may insert records into
// the table while the dialog runs, which moves the caller's record to another slot.
Device setupDevice;

enum { COL_CHANNEL, COL_GROUP };

// Rows the list shows: one per channel after channel 0, no more than the group table.
int listedChannels()
{
    // For example, 9 channels give 8 rows, and 0 or 1 channels give none.
    int n = channels > 1 ? channels - 1 : 0;
    return n > DEV_GROUPS_MAX ? DEV_GROUPS_MAX : n;
}

GtkWidget *makeButton(GtkWidget **store, const char *label, GCallback action, gpointer data)
{
    *store = gtk_button_new_with_label(label);
    g_signal_connect(*store, "clicked", action, data);
    return *store;
}

GtkWidget *makeCheck(GtkWidget **store, const char *label, int active)
{
    *store = gtk_check_button_new_with_label(label);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(*store), active ? TRUE : FALSE);
    return *store;
}

int checked(GtkWidget *check)
{
    return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(check)) ? 1 : 0;
}

// The channel's own number (0-based) from a Channel text "n" or "a (n)"; -1 for neither.
int channelOfText(const char *text)
{
    int first = 0, second = 0;
    // "3" reads one number and gives channel 2; "12 (3)" reads two and gives 2 from the bracketed
    // one. Text with no leading number gives -1.
    int read = text ? sscanf(text, "%d (%d)", &first, &second) : 0;
    if (read == 1)
        return first - 1;
    if (read == 2)
        return second - 1;
    return -1;
}

// The dialog's widgets die with it.
void forgetWidgets()
{
    // updateChannels checks channelList and comboDevAddress for null, so clearing them stops a
    // late refresh from touching destroyed widgets.
    dialogSetupWin = channelList = scrolledChannelList = btnSetupGroup = nullptr;
    btnAutoreset = btnPickleMode = comboDevAddress = comboDevFPMute = nameEntry = nullptr;
    btnDefault = btnMCSave = btnMCLoad = nullptr;
}

void selectFromView(GtkTreeSelection *selection)
{
    GtkTreeModel *model;
    GtkTreeIter iter;
    // With no row selected, selected_chann keeps its value.
    if (!gtk_tree_selection_get_selected(selection, &model, &iter))
        return;
    gchar *text = nullptr;
    gtk_tree_model_get(model, &iter, COL_CHANNEL, &text, -1);
    int channel = channelOfText(text);
    g_free(text);
    // Only indexes that fit setupGroup are taken, so the group button cannot write outside it.
    if (channel >= 0 && channel < DEV_GROUPS_MAX)
        selected_chann = channel;
}

} // namespace

GtkWidget *getChannelList()
{
    channelList = gtk_tree_view_new();
    init_channelList(channelList);
    scrolledChannelList =
        setupList_scrolled(channelList, 650, 535,
                           G_CALLBACK(channelList_selectionChanged_user_function),
                           G_CALLBACK(channelList_RowActivated_user_function));
    return scrolledChannelList;
}

void init_channelList(GtkWidget *list)
{
    // The column order must match COL_CHANNEL and COL_GROUP, which updateChannels and
    // selectFromView use.
    setupList_columns(list, "Channel", G_TYPE_STRING, "Group");
}

GtkWidget *getButtonSetupGroup()
{
    return makeButton(&btnSetupGroup, "GROUP SETUP", G_CALLBACK(btnSetupGroupAction), nullptr);
}

GtkWidget *getButtonAutoreset(const Device *dev)
{
    return makeCheck(&btnAutoreset, "AUTORESET", dev->autoreset);
}

GtkWidget *getButtonPickleMode(const Device *dev)
{
    return makeCheck(&btnPickleMode, "PICKLE+CONTROL", dev->pickle);
}

GtkWidget *getEntryDevAddress(const Device *dev)
{
    // The labels "0", "1", ... are rebuilt each time; the combo index is the address.
    for (int i = 0; i < SETUP_ADDRESSES; i++)
        g_snprintf(devAddress[i], SETUP_TEXT, "%d", i);
    int active = dev->address < SETUP_ADDRESSES ? dev->address : 0;
    comboDevAddress = setupCombo_new(devAddress[0], SETUP_TEXT, SETUP_ADDRESSES, active);
    // dialogSetup reaches this frame's container two parents up from the combo to hide it, so
    // changing the wrapping here changes what gets hidden.
    return setupFrame("ADDRESS", GTK_SHADOW_ETCHED_OUT, comboDevAddress, 5);
}

GtkWidget *getEntryDevFPMute(const Device *dev)
{
    int active = dev->fpmutetime < SETUP_FPMUTES ? dev->fpmutetime : 0;
    comboDevFPMute = setupCombo_new(devFPMute[0], SETUP_TEXT, SETUP_FPMUTES, active);
    return setupFrame("FP MUTE TIME", GTK_SHADOW_ETCHED_OUT, comboDevFPMute, 5);
}

GtkWidget *getNameEntry(const char *name)
{
    nameEntry = gtk_entry_new();
    // One byte of DEV_NAME_LEN is left for the terminator.
    gtk_entry_set_max_length(GTK_ENTRY(nameEntry), DEV_NAME_LEN - 1);
    setupEntry_confirms(nameEntry);
    // The converted text is freed here once the entry holds it.
    char *text = setup_nameText(name);
    gtk_entry_set_text(GTK_ENTRY(nameEntry), text);
    g_free(text);
    return setupFrame("NAME", GTK_SHADOW_ETCHED_OUT, nameEntry, 0);
}

GtkWidget *getButtonDefault()
{
    return makeButton(&btnDefault, "DEFAULT", G_CALLBACK(btndefaultAction), nullptr);
}

GtkWidget *getButtonMCSave(Device *dev)
{
    return makeButton(&btnMCSave, "Save...", G_CALLBACK(btnMCSaveAction), dev);
}

GtkWidget *getButtonMCLoad(Device *dev, McSetup *setup)
{
    uData.dev = dev;
    uData.setup = setup;
    // dialogSetup assigns dialogSetupWin before it builds the content, so this captures the live
    // dialog.
    uData.window = dialogSetupWin;
    return makeButton(&btnMCLoad, "Load...", G_CALLBACK(btnMCLoadAction), &uData);
}

GtkWidget *getChannelButtonsPanel(Device *dev, McSetup *setup)
{
    GtkWidget *fixed = gtk_fixed_new();
    GtkWidget *box = gtk_vbox_new(FALSE, 2);
    gtk_fixed_put(GTK_FIXED(fixed), box, 0, 0);
    // Braced initialisers run left to right, so the widgets are created and packed in this order.
    // The name entry is built only for devices with DEV_F2_NAME; it is preset from the setup
    // record when given, otherwise from the device.
    GtkWidget *items[] = {
        getButtonSetupGroup(),
        getButtonAutoreset(dev),
        getButtonPickleMode(dev),
        getEntryDevAddress(dev),
        getEntryDevFPMute(dev),
        (dev->flags2 & DEV_F2_NAME) ? getNameEntry(setup ? setup->name : dev->name) : nullptr,
        getButtonDefault(),
        getButtonMCSave(dev),
        getButtonMCLoad(dev, setup),
    };
    for (GtkWidget *w : items) {
        if (w)
            gtk_box_pack_start(GTK_BOX(box), w, FALSE, FALSE, 2);
    }
    return fixed;
}

GtkWidget *getDialogSetupWindow(Device *dev, McSetup *setup)
{
    GtkWidget *frame = gtk_frame_new(nullptr);
    gtk_frame_set_shadow_type(GTK_FRAME(frame), GTK_SHADOW_NONE);
    GtkWidget *box = gtk_hbox_new(FALSE, 0);
    gtk_container_add(GTK_CONTAINER(frame), box);
    gtk_box_pack_start(GTK_BOX(box), getChannelList(), TRUE, TRUE, 5);
    gtk_box_pack_start(GTK_BOX(box), getChannelButtonsPanel(dev, setup), FALSE, TRUE, 5);
    return frame;
}

int updateChannels()
{
    // Returns without changes when there are no rows to show or the dialog's widgets are gone.
    if (channels <= 1 || !channelList || !comboDevAddress)
        return 1;
    int address = setupCombo_index(comboDevAddress);
    GtkTreeModel *model = gtk_tree_view_get_model(GTK_TREE_VIEW(channelList));
    GtkTreeIter iter;
    bool have = gtk_tree_model_get_iter_first(model, &iter);
    // Existing rows are overwritten in place and missing ones appended, so the selection survives
    // the 50 ms refresh. With address 10, row 0 reads "10 (1)"; with address 0 it reads "1".
    for (int i = 0; i < listedChannels(); i++) {
        char channel[32], group[16];
        if (address > 0)
            g_snprintf(channel, sizeof channel, "%d (%d)", address + i, i + 1);
        else
            g_snprintf(channel, sizeof channel, "%d", i + 1);
        if (setupGroup[i] == 0)
            g_strlcpy(group, "Unused", sizeof group);
        else
            g_snprintf(group, sizeof group, "%d", setupGroup[i]);
        if (!have)
            gtk_list_store_append(GTK_LIST_STORE(model), &iter);
        gtk_list_store_set(GTK_LIST_STORE(model), &iter, COL_CHANNEL, channel, COL_GROUP, group,
                           -1);
        // Once the end of the model is passed, every later row is appended.
        have = have && gtk_tree_model_iter_next(model, &iter);
    }
    return 1;
}

gboolean dialogSetupTimer(gpointer)
{
    updateChannels();
    return TRUE;
}

void channelList_selectionChanged_user_function(GtkTreeSelection *selection, gpointer)
{
    selectFromView(selection);
}

void channelList_RowActivated_user_function(GtkTreeView *view, GtkTreePath *,
                                            GtkTreeViewColumn *, gpointer)
{
    // Selects first, so the group dialog opens for the activated row's channel.
    selectFromView(gtk_tree_view_get_selection(view));
    btnSetupGroupAction(nullptr, nullptr);
}

void btnSetupGroupAction(GtkWidget *, gpointer)
{
    // Nothing is selected before the first click; dialogSetup sets -1.
    if (selected_chann < 0 || selected_chann >= DEV_GROUPS_MAX)
        return;
    int result = -1;
    dialogSetupChannel(&result, dialogSetupWin, selected_chann, setupGroup[selected_chann]);
    // comboDialog_run stores nothing on Cancel, so -1 marks no change.
    if (result != -1)
        setupGroup[selected_chann] = static_cast<uint8_t>(result);
    updateChannels();
}

void btndefaultAction(GtkWidget *, gpointer)
{
    // Resets autoreset, all groups, address and FP mute time. Pickle and name are left as they
    // are.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(btnAutoreset), TRUE);
    memset(setupGroup, 0, sizeof setupGroup);
    gtk_combo_box_set_active(GTK_COMBO_BOX(comboDevAddress), 0);
    gtk_combo_box_set_active(GTK_COMBO_BOX(comboDevFPMute), 0);
    updateChannels();
}

int dialogSetup(Device *dev, McSetup *setup, GtkWidget *parent)
{
    if (!dev)
        return SETUP_DIALOG_CANCELLED;
    setupDevice = *dev;
    Device *d = &setupDevice;
    // Cleared first because the name entry may not be built. Its nullness then tells the OK path
    // whether a name was edited.
    nameEntry = nullptr;
    dialogSetupWin = setupDialog_new(d->uid, parent, "gtk-ok", GTK_RESPONSE_OK, "gtk-cancel",
                                     GTK_RESPONSE_CANCEL, nullptr);
    setupDialog_enterConfirms(dialogSetupWin);
    setupDialog_add(dialogSetupWin, getDialogSetupWindow(d, setup));
    gtk_widget_set_visible(btnAutoreset, (d->flags & DEV_F_AUTORESET) != 0);
    gtk_widget_set_visible(gtk_widget_get_parent(gtk_widget_get_parent(comboDevAddress)),
                           (d->flags & DEV_F_ADDRESS) != 0);
    gtk_widget_set_visible(gtk_widget_get_parent(gtk_widget_get_parent(comboDevFPMute)),
                           (d->flags & DEV_F_FPMUTETIME) != 0);

    selected_chann = -1;
    // The list shows this copy; the caller's record is changed only through setup on OK.
    memcpy(setupGroup, d->groups, sizeof setupGroup);
    channels = d->channCount;
    updateChannels();
    guint timer = g_timeout_add(50, dialogSetupTimer, nullptr);

    // PICKLE+CONTROL only for a reported pickle on a module in the "LV" mode.
    bool pickleShown = (d->flags & DEV_F_PICKLE) && d->pcm[1] != 0 && !(d->pcm[12] & 0x02);
    gtk_widget_set_visible(btnPickleMode, pickleShown);

    int result = SETUP_DIALOG_CANCELLED;
    if (gtk_dialog_run(GTK_DIALOG(dialogSetupWin)) == GTK_RESPONSE_OK && setup) {
        setup->autoreset = static_cast<uint8_t>(checked(btnAutoreset));
        setup->address = static_cast<uint8_t>(setupCombo_index(comboDevAddress));
        setup->fpmutetime = static_cast<uint8_t>(setupCombo_index(comboDevFPMute));
        // When the box is hidden, the device's own pickle value is kept.
        setup->pickle = pickleShown ? static_cast<uint8_t>(checked(btnPickleMode)) : d->pickle;
        if (nameEntry)
            setup_copyName(setup->name, gtk_entry_get_text(GTK_ENTRY(nameEntry)));
        memcpy(setup->groups, setupGroup, sizeof setup->groups);
        // Cancel, a closed window or a missing setup leave SETUP_DIALOG_CANCELLED.
        result = SETUP_DIALOG_OK;
    }
    // Removed before the destroy, so no refresh runs against dead widgets.
    g_source_remove(timer);
    gtk_widget_destroy(dialogSetupWin);
    forgetWidgets();
    return result;
}

void setup_reset()
{
    forgetWidgets();
    // Also clears widget globals of other setup dialogs.
    comboDispBacklight = comboDispBacklightOff = comboTALDMaxChann = comboTALDDefBypass =
        nullptr;
    memset(setupGroup, 0, sizeof setupGroup);
    channels = 0;
    selected_chann = -1;
    memset(&uData, 0, sizeof uData);
    memset(&btnLink_ud, 0, sizeof btnLink_ud);
    memset(&setupDevice, 0, sizeof setupDevice);
    fileSetup[0] = 0;
    g_strlcpy(lastFileSetup, ".", sizeof lastFileSetup);
}
