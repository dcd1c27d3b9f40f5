/*
 * Builds the extension-board dialog from a snapshot of a device and keeps each input widget in a
 * global, so dialogEBoard can read them after OK. While the dialog runs, a 100 ms timer
 * (updateGui) enables only the channel combos of boards that exist and refreshes the module label
 * from the live device record, found again by UID. On OK the choices go into an McSetup and, when
 * the device has a module, its limits into a PcmSetup. The timer is then removed, the dialog
 * destroyed and every global cleared, so updateGui and updatePMCdata stop at their null checks.
 */
#include "gui/setup/eBoard.h"

#include <cstring>
#include <glib/gprintf.h>

#include "app/textnum.h"
#include "commands/app_genUid.h"
#include "gui/setup/setupWidgets.h"
#include "link/packet_structures.h"
#include "link/protocol_tags.h"

GtkWidget *dialog;
GtkWidget *comboDevEBoard;
GtkWidget *comboDevChannels[DEV_BOARD_CHANN];
GtkWidget *btnPickle;
GtkWidget *btnInvLimit;
GtkWidget *value230Max;
GtkWidget *value230Min;
GtkWidget *value230Tim;
GtkWidget *value110Max;
GtkWidget *value110Min;
GtkWidget *value110Tim;
GtkWidget *labelPCM;
// Index equals the board count shown, so a combo index can be stored directly as a count.
const char devEBoar[EBOARD_COUNTS][EBOARD_TEXT] = {"0", "1", "2", "3", "4", "5"};
// Index 0 is "FP"; index n is channel n.
const char devChannels[EBOARD_CHANNELS][EBOARD_TEXT] = {"FP", "1", "2",  "3",  "4",  "5", "6",
                                                        "7",  "8", "9", "10", "11", "12"};

namespace {

enum { ENTRY_DIGITS = 3 };

// A device counts as having a module when the first byte of its pcm copy is non-zero. A null
// device has none.
bool hasPcm(const Device *dev)
{
    return dev && dev->pcm[0] != 0;
}

GtkWidget *makeCheck(GtkWidget **store, const char *label, int active, bool visible)
{
    *store = gtk_check_button_new_with_label(label);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(*store), active ? TRUE : FALSE);
    // With no-show-all set, gtk_widget_show_all skips the box, so a feature the device does not
    // report stays hidden.
    gtk_widget_set_no_show_all(*store, visible ? FALSE : TRUE);
    return *store;
}

int checked(GtkWidget *check)
{
    return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(check)) ? 1 : 0;
}

const char *entryText(GtkWidget *entry)
{
    return gtk_entry_get_text(GTK_ENTRY(entry));
}

} // namespace

uint8_t eboard_timeValue(const char *text)
{
    // The range passed keeps the value within a byte before the cast.
    return static_cast<uint8_t>(text_number(text, 0, 255));
}

uint16_t eboard_voltValue(const char *text)
{
    return static_cast<uint16_t>(text_number(text, 0, 65535));
}

void eboard_pcmText(const uint8_t *pcm, char *text, size_t size)
{
    // The three voltages are consecutive 16-bit fields, 2 bytes apart.
    const uint8_t *volts = pcm + PCM_OFS_VOLTS;
    // For example, a rotation of 1 with the 230V bit set, the DV bit clear and voltages 230, 231,
    // 229 gives "Rotation: 1\nMode: 230V - LV\n230V 231V 229V".
    g_snprintf(text, size, "Rotation: %d\nMode: %s - %s\n%dV %dV %dV", pcm[PCM_OFS_ROTATION],
               (pcm[PCM_OFS_MODE] & PCM_MODE_230V) ? "230V" : "110V",
               (pcm[PCM_OFS_MODE] & PCM_MODE_DV) ? "DV" : "LV", packet_getU16(volts),
               packet_getU16(volts + 2), packet_getU16(volts + 4));
}

GtkWidget *getButtonPickle(const Device *dev)
{
    return makeCheck(&btnPickle, "PICKLE+CONTROL", dev->pickle, dev->flags & DEV_F_PICKLE);
}

GtkWidget *getButtonInvLimit(const Device *dev)
{
    return makeCheck(&btnInvLimit, "Invert limit (NC)", dev->invertLimit,
                     dev->flags & DEV_F_INVERTLIMIT);
}

GtkWidget *getEntryDevEboard(const Device *dev)
{
    // A count of 6 or more is shown as "0".
    int active = dev->boards < EBOARD_COUNTS ? dev->boards : 0;
    comboDevEBoard = setupCombo_new(devEBoar[0], EBOARD_TEXT, EBOARD_COUNTS, active);
    return comboDevEBoard;
}

GtkWidget *getEntryDevChannel(int value, int board)
{
    // An unknown channel value shows "FP".
    int active = value >= 0 && value < EBOARD_CHANNELS ? value : 0;
    comboDevChannels[board] = setupCombo_new(devChannels[0], EBOARD_TEXT, EBOARD_CHANNELS, active);
    return comboDevChannels[board];
}

GtkWidget *getSetupDeviceChannels(const Device *dev)
{
    GtkWidget *table = gtk_table_new(DEV_BOARD_CHANN, 2, FALSE);
    gtk_table_set_row_spacings(GTK_TABLE(table), 2);
    gtk_table_set_col_spacings(GTK_TABLE(table), 2);
    for (int i = 0; i < DEV_BOARD_CHANN; i++) {
        char label[32];
        if (i == 0)
            g_strlcpy(label, "Base board:", sizeof label);
        else
            g_snprintf(label, sizeof label, "Ext. board %d:", i);
        gtk_table_attach_defaults(GTK_TABLE(table), gtk_label_new(label), 0, 1, i, i + 1);
        // The combo is stored in comboDevChannels[i], so row i here is board i in updateGui and in
        // the OK path.
        gtk_table_attach_defaults(GTK_TABLE(table), getEntryDevChannel(dev->boardChannels[i], i),
                                  1, 2, i, i + 1);
    }
    return setupFrame("Channels", GTK_SHADOW_ETCHED_IN, table, 0);
}

GtkWidget *getValueEntry(int value)
{
    GtkWidget *entry = gtk_entry_new();
    // The entry holds at most three characters.
    gtk_entry_set_max_length(GTK_ENTRY(entry), ENTRY_DIGITS);
    char text[16];
    g_snprintf(text, sizeof text, "%d", value);
    gtk_entry_set_text(GTK_ENTRY(entry), text);
    return entry;
}

GtkWidget *getSetupDeviceParamPCM(const Device *dev)
{
    const uint8_t *p = dev->pcm;
    // Each row pairs a label with the global that dialogEBoard reads back and the value taken from
    // the device's pcm copy. Voltages are 16-bit fields and times are single bytes.
    struct Row {
        const char *label;
        GtkWidget **entry;
        int value;
    } rows[] = {
        {"Max 230V [V]:", &value230Max, packet_getU16(p + PCM_OFS_MAX230)},
        {"Min 230V [V]:", &value230Min, packet_getU16(p + PCM_OFS_MIN230)},
        {"Time 230V [sec]:", &value230Tim, p[PCM_OFS_TIME230]},
        {"Max 110V [V]:", &value110Max, packet_getU16(p + PCM_OFS_MAX110)},
        {"Min 110V [V]:", &value110Min, packet_getU16(p + PCM_OFS_MIN110)},
        {"Time 110V [sec]:", &value110Tim, p[PCM_OFS_TIME110]},
    };
    GtkWidget *table = gtk_table_new(6, 2, FALSE);
    gtk_table_set_row_spacings(GTK_TABLE(table), 2);
    gtk_table_set_col_spacings(GTK_TABLE(table), 2);
    // The count matches the six rows above and the six table rows.
    for (int i = 0; i < 6; i++) {
        *rows[i].entry = getValueEntry(rows[i].value);
        gtk_table_attach_defaults(GTK_TABLE(table), gtk_label_new(rows[i].label), 0, 1, i, i + 1);
        gtk_table_attach_defaults(GTK_TABLE(table), *rows[i].entry, 1, 2, i, i + 1);
    }
    return setupFrame("Setup:", GTK_SHADOW_ETCHED_IN, table, 0);
}

GtkWidget *getSetupDevicePCM(const Device *dev)
{
    GtkWidget *box = gtk_vbox_new(FALSE, 2);
    gtk_container_set_border_width(GTK_CONTAINER(box), 5);
    // Starts empty; the first updateGui call fills it.
    labelPCM = gtk_label_new("");
    GtkWidget *cal = gtk_button_new_with_label("CALIBRATION");
    // The UID travels in the callback pointer, so the handler needs no dialog state.
    g_signal_connect(cal, "clicked", G_CALLBACK(buttonCalAction), GUINT_TO_POINTER(dev->uid));
    gtk_box_pack_start(GTK_BOX(box), labelPCM, FALSE, FALSE, 2);
    gtk_box_pack_start(GTK_BOX(box), cal, FALSE, FALSE, 2);
    gtk_box_pack_start(GTK_BOX(box), getSetupDeviceParamPCM(dev), FALSE, FALSE, 2);
    return setupFrame("PhaseControllModule", GTK_SHADOW_ETCHED_IN, box, 0);
}

GtkWidget *getSetupDeviceEBoard(const Device *dev)
{
    GtkWidget *box = gtk_vbox_new(FALSE, 2);
    gtk_container_set_border_width(GTK_CONTAINER(box), 5);
    gtk_box_pack_start(GTK_BOX(box), getButtonPickle(dev), FALSE, FALSE, 2);
    gtk_box_pack_start(GTK_BOX(box), getButtonInvLimit(dev), FALSE, FALSE, 2);
    gtk_box_pack_start(GTK_BOX(box), getEntryDevEboard(dev), FALSE, FALSE, 2);
    gtk_box_pack_start(GTK_BOX(box), getSetupDeviceChannels(dev), FALSE, FALSE, 2);
    // Without a module, labelPCM and the six value entries stay null. dialogEBoard and
    // updatePMCdata check hasPcm or labelPCM before using them.
    if (hasPcm(dev))
        gtk_box_pack_start(GTK_BOX(box), getSetupDevicePCM(dev), FALSE, FALSE, 2);
    return setupFrame("Device", GTK_SHADOW_ETCHED_IN, box, 0);
}

void updatePMCdata(const Device *dev)
{
    // The live record may be missing, and the label exists only when the module section was built.
    if (!hasPcm(dev) || !labelPCM)
        return;
    char text[128];
    eboard_pcmText(dev->pcm, text, sizeof text);
    gtk_label_set_text(GTK_LABEL(labelPCM), text);
}

gboolean updateGui(gpointer uid)
{
    // Does nothing outside a running dialog, because dialogEBoard clears comboDevEBoard once it
    // ends.
    if (!comboDevEBoard)
        return TRUE;
    int n = setupCombo_index(comboDevEBoard);
    // Combo i is enabled only when i is at most the board count: with 2 boards, base, Ext. board 1
    // and Ext. board 2 are enabled and the rest greyed out.
    for (int i = 0; i < DEV_BOARD_CHANN; i++)
        gtk_widget_set_sensitive(comboDevChannels[i], i <= n);
    // The record is looked up each time: new devices can move it within the table.
    updatePMCdata(getDevUID(GPOINTER_TO_UINT(uid)));
    // Returning TRUE keeps the timer alive; only the g_source_remove in dialogEBoard stops it.
    return TRUE;
}

void buttonCalAction(GtkWidget *, gpointer uid)
{
    uint32_t u = GPOINTER_TO_UINT(uid);
    g_printf("CAL %08X\n", u);
    app_sendPCMCal(u);
}

int dialogEBoard(Device *dev, McSetup *setup, PcmSetup *pcm, GtkWidget *parent)
{
    // Returns 0 at once when there is no device.
    if (!dev)
        return 0;
    // The record as it was at opening; the refresh follows the live one by UID.
    static Device boardDevice;
    // Static, so the snapshot outlives the caller's record moving within the table.
    boardDevice = *dev;
    const Device *d = &boardDevice;
    dialog = setupDialog_new(d->uid, parent, "gtk-ok", GTK_RESPONSE_OK, "gtk-cancel",
                             GTK_RESPONSE_CANCEL, nullptr);
    // Taller when the module section is present.
    setupDialog_size(dialog, 300, hasPcm(d) ? 600 : 335);
    setupDialog_add(dialog, getSetupDeviceEBoard(d));
    gpointer uid = GUINT_TO_POINTER(d->uid);
    // Called once before the timer starts, so the combo states and the label are right from the
    // first frame, not 100 ms later.
    updateGui(uid);
    guint timer = g_timeout_add(100, updateGui, uid);

    int result = 0;
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_OK) {
        if (setup) {
            setup->boards = static_cast<uint8_t>(setupCombo_index(comboDevEBoard));
            setup->pickle = static_cast<uint8_t>(checked(btnPickle));
            setup->invertLimit = static_cast<uint8_t>(checked(btnInvLimit));
            for (int i = 0; i < DEV_BOARD_CHANN; i++)
                setup->boardChannels[i] =
                    static_cast<uint8_t>(setupCombo_index(comboDevChannels[i]));
            // The result says only that setup was filled; pcm is filled separately and does not
            // change it.
            result = EBOARD_OK;
        }
        // The value entries exist only when the module section was built.
        if (pcm && hasPcm(d)) {
            pcm->max230 = eboard_voltValue(entryText(value230Max));
            pcm->min230 = eboard_voltValue(entryText(value230Min));
            pcm->time230 = eboard_timeValue(entryText(value230Tim));
            pcm->max110 = eboard_voltValue(entryText(value110Max));
            pcm->min110 = eboard_voltValue(entryText(value110Min));
            pcm->time110 = eboard_timeValue(entryText(value110Tim));
        }
    }
    // Removed before the destroy, so no refresh runs against dead widgets.
    g_source_remove(timer);
    gtk_widget_destroy(dialog);
    dialog = comboDevEBoard = btnPickle = btnInvLimit = labelPCM = nullptr;
    value230Max = value230Min = value230Tim = value110Max = value110Min = value110Tim = nullptr;
    memset(comboDevChannels, 0, sizeof comboDevChannels);
    return result;
}
