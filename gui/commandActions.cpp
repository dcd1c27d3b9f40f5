/*
 * Handles the main window's buttons. Each acts on the device in selected_dev, and most are gated
 * by a flag in cfg. Discovery empties the list and the device table, then reopens or rechooses a
 * cable while myThrPause is set. Learn and the UID change ask for confirmation first and report
 * the outcome in a message box, and a UID change ends with a fresh discovery.
 */
#include "gui/commandActions.h"

#include <glib/gprintf.h>

#include "app/message.h"
#include "app/settings.h"
#include "app/window_logic.h"
#include "gui/cableDialog.h"
#include "cable/ftdi.h"
#include "cable/reader.h"
#include "commands/app_genUid.h"
#include "commands/app_identify.h"
#include "commands/app_learn.h"
#include "commands/app_testRele.h"
#include "devices/devices.h"
#include "gui/mainWin.h"
#include "gui/messageDialogs.h"
#include "gui/setup/proprietary.h"

namespace {

void deviceTitle(char *title, size_t size)
{
    // %08X pads to eight hex digits, so UID 0x1234 gives "Device 00001234" (15 characters), which
    // fits the 32-byte titles.
    g_snprintf(title, size, "Device %08X", selected_dev);
}
} // namespace

void makeDiscovery()
{
    selected_dev = NO_DEVICE;
    list_remove_all();
    dev_removeAll();
}

void buttonDiscoveryAction(GtkWidget *, gpointer)
{
    if (!cfg.discovery)
        return;
    // myThrPause stays 1 while the cable is closed and reopened, and it is cleared on every path
    // that gets past the cfg check.
    myThrPause = 1;
    makeDiscovery();
    int opened = chceckOpenedDevice();
    // With several cables attached, the open one is closed and the user picks; with one cable and
    // none open, cable 0 is opened.
    if (readDevices() > 1) {
        closeDevice();
        cableSelectDialog(opened, window);
    } else if (opened < 0) {
        openDevice(0);
    }
    myThrPause = 0;
}

void buttonIdentifyAction(GtkWidget *, gpointer)
{
    if (cfg.identify)
        app_identify(selected_dev);
}

void buttonTestRelayAction(GtkWidget *, gpointer)
{
    if (cfg.test_relay)
        app_testRele(selected_dev);
}

void buttonLearnAction(GtkWidget *, gpointer)
{
    if (!cfg.learn)
        return;
    char title[32];
    deviceTitle(title, sizeof title);
    if (!messageQuestion("WARNING:\n\nPlease make sure that direction switches on device are in "
                         "UP position to read number of channels!!!!\n\n Do you want to continue?",
                         title))
        return;
    int n = app_learn(selected_dev);
    // A negative result means the learn failed; otherwise it is the channel count.
    if (n < 0)
        messageErrorf("Device %08X:\n\nLEARN ERROR.", selected_dev);
    else
        messageInfof("Device %08X:\n\n %d channels.", selected_dev, n);
}

void buttonProprietaryAction(GtkWidget *, gpointer)
{
    const Device *d = selected_dev ? getDevUID(selected_dev) : nullptr;
    if (!d)
        return;
    int i = -1;
    if (!dialogProprietary(&i, window, d))
        return;
    // The index from the dialog is checked against the configured codes, so -1 or an out-of-range
    // index sends nothing.
    if (i < 0 || i >= cfg.proprietaryCount)
        return;
    app_sendProprietary(selected_dev, cfg.proprietaryCodes[i]);
}

void buttonGenUIDAction(GtkWidget *, gpointer)
{
    if (!cfg.generate_uid)
        return;
    char explanation[200];
    // Free on this network and not given to another device earlier in this run.
    uint32_t u = app_genFreeUID(explanation, sizeof explanation);
    char question[300];
    g_snprintf(question, sizeof question, "Change UID %08X to:\n%s", selected_dev, explanation);
    char title[32];
    deviceTitle(title, sizeof title);
    if (!messageQuestion(question, title))
        return;
    if (app_genUid(selected_dev, u))
        messageInfof("UID %08X -> %08X\n changed.", selected_dev, u);
    else
        messageErrorf("UID %08X -> %08X\n not changed.", selected_dev, u);
    // This runs whether the change succeeded or not, so the list and table are emptied and the
    // devices must be discovered again.
    makeDiscovery();
}
