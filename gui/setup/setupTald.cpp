// The console display setup dialog: backlight, screen saver, channel limit, default
// bypass time and name of a TALD console, and its locked-link button.
#include <cstring>
#include <glib/gprintf.h>

#include "app/message.h"
#include "commands/app_setup.h"
#include "gui/setup/setup.h"
#include "gui/setup/setupLink.h"
#include "gui/setup/setupWidgets.h"

// Widgets of the open console dialog; dialogSetupTALD reads them after OK and sets them to null
// once the dialog is destroyed.
GtkWidget *comboDispBacklight;
GtkWidget *comboDispBacklightOff;
GtkWidget *comboTALDMaxChann;
GtkWidget *comboTALDDefBypass;
// Item tables filled each time a combo is built; setupCombo_new reads them with a stride of
// SETUP_TEXT.
char dispBacklight[TALD_ITEMS][SETUP_TEXT];
char dispBacklightOff[TALD_ITEMS][SETUP_TEXT];
char TALDMaxChann[TALD_ITEMS][SETUP_TEXT];
// Item i stands for (i + 1) * 30, the value getComboTALDDefBypassValue returns.
const char TALDDefBypass[TALD_BYPASSES][SETUP_TEXT] = {"30", "60", "90", "120", "150"};
// Static so that the link button's signal data outlives getDialogSetupTALDWindow.
TaldLinkContext btnLink_ud;

namespace {

enum {
    BACKLIGHT_ITEMS = 100,     // 1% to 100%
    BACKLIGHT_OFF_ITEMS = 97,  // "OFF", then 5 sec to 100 sec
    BACKLIGHT_OFF_MIN = 5,
    TALD_DIALOG_WIDTH = 300,   // as wide as the other device dialogs
};

// Channel limits the list offers: 1 to channCount - 1, bounded by the item table.
int limitItems(const Device *dev)
{
    // Example: channCount 9 gives 8 items, "1" to "8"; 0 or 1 channels give none.
    int n = dev->channCount > 1 ? dev->channCount - 1 : 0;
    return n > TALD_ITEMS ? TALD_ITEMS : n;
}

// Puts the label in column 0 and the combo in column 1 of `row`.
GtkWidget *labelled(GtkWidget *table, int row, const char *label, GtkWidget *combo)
{
    gtk_table_attach_defaults(GTK_TABLE(table), gtk_label_new(label), 0, 1, row, row + 1);
    gtk_table_attach_defaults(GTK_TABLE(table), combo, 1, 2, row, row + 1);
    return combo;
}

} // namespace

GtkWidget *getComboDispBacklight(const Device *dev)
{
    for (int i = 0; i < BACKLIGHT_ITEMS; i++)
        g_snprintf(dispBacklight[i], SETUP_TEXT, "%d%%", i + 1);
    int v = dev->backlight;
    // Item i is i + 1 percent: a stored 50 selects index 49, 0 selects 1%, and anything above 100
    // selects 100%.
    int active = v == 0 ? 0 : v <= BACKLIGHT_ITEMS ? v - 1 : BACKLIGHT_ITEMS - 1;
    comboDispBacklight = setupCombo_new(dispBacklight[0], SETUP_TEXT, BACKLIGHT_ITEMS, active);
    return comboDispBacklight;
}

int getComboDispBacklightValue()
{
    // setupCombo_index gives 0 when nothing is selected, so that case reads as 1%.
    return setupCombo_index(comboDispBacklight) + 1;
}

GtkWidget *getComboDispBacklightOff(const Device *dev)
{
    g_strlcpy(dispBacklightOff[0], "OFF", SETUP_TEXT);
    for (int i = 1; i < BACKLIGHT_OFF_ITEMS; i++)
        g_snprintf(dispBacklightOff[i], SETUP_TEXT, "%d sec", i + BACKLIGHT_OFF_MIN - 1);
    int v = dev->backlightOff;
    // A stored 30 selects index 26; a value below 5 selects OFF and one above 100 selects 100 sec.
    // getComboDispBacklightOffValue turns 26 back into 30.
    int active = v < BACKLIGHT_OFF_MIN ? 0 : v <= 100 ? v - 4 : BACKLIGHT_OFF_ITEMS - 1;
    comboDispBacklightOff =
        setupCombo_new(dispBacklightOff[0], SETUP_TEXT, BACKLIGHT_OFF_ITEMS, active);
    return comboDispBacklightOff;
}

int getComboDispBacklightOffValue()
{
    int index = setupCombo_index(comboDispBacklightOff);
    return index == 0 ? 0 : index + 4;
}

GtkWidget *getComboTALDMaxChann(const Device *dev)
{
    int items = limitItems(dev);
    for (int i = 0; i < items; i++)
        g_snprintf(TALDMaxChann[i], SETUP_TEXT, "%d", i + 1);
    // A stored limit beyond the list means every channel: the last item.
    int v = dev->channelLimit;
    // A value of 0 gives -1, which setupCombo_select rejects, so no item is selected; with no
    // items, items - 1 is -1 as well.
    int active = v == 0 ? -1 : v <= items ? v - 1 : items - 1;
    comboTALDMaxChann = setupCombo_new(TALDMaxChann[0], SETUP_TEXT, items, active);
    return comboTALDMaxChann;
}

int getComboTALDMaxChannValue()
{
    // Read directly instead of through setupCombo_index, so having no selection gives 0 instead of
    // 1 and a stored 0 survives OK.
    int active = gtk_combo_box_get_active(GTK_COMBO_BOX(comboTALDMaxChann));
    return active < 0 ? 0 : active + 1;
}

GtkWidget *getComboTALDDefBypass(const Device *dev)
{
    // Seconds to index: 90 gives 2, values between steps round down (45 gives 0), and anything
    // outside 30 to 179 selects the first item.
    int index = dev->bypassTime / 30 - 1;
    int active = index >= 0 && index < TALD_BYPASSES ? index : 0;
    comboTALDDefBypass = setupCombo_new(TALDDefBypass[0], SETUP_TEXT, TALD_BYPASSES, active);
    return comboTALDDefBypass;
}

int getComboTALDDefBypassValue()
{
    return (setupCombo_index(comboTALDDefBypass) + 1) * 30;
}

GtkWidget *getDialogSetupTALDWindow(Device *dev, TaldSetup *setup, GtkWidget *parent)
{
    GtkWidget *frame = gtk_frame_new(nullptr);
    gtk_frame_set_shadow_type(GTK_FRAME(frame), GTK_SHADOW_NONE);
    GtkWidget *box = gtk_vbox_new(FALSE, 0);
    gtk_container_add(GTK_CONTAINER(frame), box);

    GtkWidget *display = gtk_table_new(2, 2, FALSE);
    gtk_table_set_row_spacings(GTK_TABLE(display), 2);
    gtk_table_set_col_spacings(GTK_TABLE(display), 2);
    labelled(display, 0, "Backlight:", getComboDispBacklight(dev));
    labelled(display, 1, "Scr. saver:", getComboDispBacklightOff(dev));

    // The context points at the dialog's copy of the device and at the caller's setup, and passes
    // `parent` on as the link dialog's parent.
    btnLink_ud.dev = dev;
    btnLink_ud.setup = setup;
    btnLink_ud.window = parent;
    GtkWidget *link = gtk_button_new_with_label("SETUP LINKED DEVICES...");
    g_signal_connect(link, "clicked", G_CALLBACK(buttonLinkAction), &btnLink_ud);

    // getNameEntry sets the shared nameEntry, which dialogSetupTALD reads on OK.
    GtkWidget *items[] = {
        getNameEntry(setup->name),
        setupFrame("Channel limit", GTK_SHADOW_ETCHED_OUT, getComboTALDMaxChann(dev), 0),
        setupFrame("Default bypass time:", GTK_SHADOW_ETCHED_OUT, getComboTALDDefBypass(dev),
                   0),
        setupFrame("Display", GTK_SHADOW_ETCHED_OUT, display, 0),
        link,
    };
    for (GtkWidget *w : items)
        gtk_box_pack_start(GTK_BOX(box), w, FALSE, FALSE, 5);
    return frame;
}

void buttonLinkAction(GtkWidget *, gpointer context)
{
    const TaldLinkContext *ctx = static_cast<const TaldLinkContext *>(context);
    uint32_t uid = ctx->dev->uid;
    int mode = dialogSetupLink(ctx->dev, ctx->window, ctx->setup);
    if (mode < 0)
        return;
    // The link is sent right away, 1 to create or 0 to clear, whether or not the console dialog is
    // confirmed later.
    if (app_setup_link(uid, static_cast<uint8_t>(mode), ctx->setup->linkedUids))
        messageInfof("%08X Setup saved.", uid);
    else
        messageErrorf("%08X Setup not saved.", uid);
}

int dialogSetupTALD(Device *dev, TaldSetup *setup, GtkWidget *parent)
{
    if (!dev || !setup)
        return TALD_DIALOG_CANCELLED;
    // The console as it was at opening; records may move in the table meanwhile.
    static Device taldDevice;
    // btnLink_ud.dev points at this copy.
    taldDevice = *dev;
    GtkWidget *dialog = setupDialog_new(taldDevice.uid, parent, "gtk-ok", GTK_RESPONSE_OK,
                                        "gtk-cancel", GTK_RESPONSE_CANCEL, nullptr);
    // The content alone is about 200 px wide, too narrow for the title in a title bar.
    setupDialog_size(dialog, TALD_DIALOG_WIDTH, -1);
    setupDialog_enterConfirms(dialog);
    setupDialog_add(dialog, getDialogSetupTALDWindow(&taldDevice, setup, parent));
    int result = TALD_DIALOG_CANCELLED;
    // The values are read before the dialog is destroyed. Cancel or closing the window skips them,
    // but `setup` keeps any linked UIDs the link dialog edited.
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_OK) {
        setup->backlight = static_cast<uint8_t>(getComboDispBacklightValue());
        setup->backlightOff = static_cast<uint8_t>(getComboDispBacklightOffValue());
        setup->bypassTime = static_cast<uint16_t>(getComboTALDDefBypassValue());
        setup->channelLimit = static_cast<uint8_t>(getComboTALDMaxChannValue());
        setup_copyName(setup->name, gtk_entry_get_text(GTK_ENTRY(nameEntry)));
        g_printf("Back:   %d\nOff:    %d\n", setup->backlight, setup->backlightOff);
        g_printf("Bypass: %d\n", setup->bypassTime);
        g_printf("Limit:  %d\n", setup->channelLimit);
        g_printf("Name:   %s\n", setup->name);
        result = TALD_DIALOG_OK;
    }
    gtk_widget_destroy(dialog);
    // Cleared so that code testing these pointers, such as getMCSetupFileData for nameEntry, finds
    // no dialog.
    nameEntry = nullptr;
    comboDispBacklight = comboDispBacklightOff = comboTALDMaxChann = comboTALDDefBypass =
        nullptr;
    return result;
}
