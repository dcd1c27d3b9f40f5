// SETUP DEVICE and BOARD: the setup dialog that fits the selected device, then the
// command that sends its result, and the outcome in the message slot.
#include "gui/setupActions.h"

#include <cstring>
#include <glib/gprintf.h>

#include "app/message.h"
#include "app/settings.h"
#include "commands/app_eboard.h"
#include "commands/app_genUid.h"
#include "commands/app_setup.h"
#include "gui/mainWin.h"
#include "gui/setup/eBoard.h"
#include "gui/setup/setup.h"
#include "gui/setup/setupLink.h"
#include "gui/setup/setupZEM.h"
#include "gui/setupType.h"

namespace {

// SETUP DEVICE's motor-controller record, kept from call to call.
McSetup setupMcSetup;
// BOARD's records; the phase-control one keeps the previous run's values.
McSetup boardMcSetup;
PcmSetup boardPcm;

// Multigroup enables: room for every channel count a record can claim, so the command
// never reads past the table.
enum { ENABLES_SIZE = 256 };

void copyName(char *dst, const Device *d)
{
    memcpy(dst, d->name, DEV_NAME_LEN - 1);
    dst[DEV_NAME_LEN - 1] = 0;
}

// The setup of one device: 1 sent and confirmed, 0 not confirmed, -1 nothing to send.
int runSetup(Device *d, uint32_t uid)
{
    TaldSetup local;
    int r;
    switch (getDevSetupType(d)) {
    case SETUP_TYPE_MC:
        memset(&setupMcSetup, 0, sizeof setupMcSetup);
        copyName(setupMcSetup.name, d);
        if (dialogSetup(d, &setupMcSetup, window) != SETUP_DIALOG_OK)
            return -1;
        return app_setup(uid, &setupMcSetup);
    case SETUP_TYPE_LINK_VIEW:
        d->flags2 &= ~DEV_F2_SETUP_EDIT;
        r = dialogSetupLink(d, window, nullptr);
        if (r < 0)
            return -1;
        return app_setup_link(uid, static_cast<uint8_t>(r), nullptr);
    case SETUP_TYPE_LINK_EDIT:
        d->flags2 |= DEV_F2_SETUP_EDIT;
        memset(&local, 0, sizeof local);
        r = dialogSetupLink(d, window, &local);
        if (r < 0)
            return -1;
        return app_setup_link(uid, static_cast<uint8_t>(r), local.linkedUids);
    case SETUP_TYPE_TALD:
        d->flags2 |= DEV_F2_SETUP_EDIT;
        memset(&local, 0, sizeof local);
        copyName(local.name, d);
        if (dialogSetupTALD(d, &local, window) != TALD_DIALOG_OK)
            return -1;
        return app_setupTALD(uid, &local);
    case SETUP_TYPE_ZEM: {
        // Enables the dialog does not show go back as the controller reported them.
        uint8_t enables[ENABLES_SIZE] = {};
        memcpy(enables, d->multi, sizeof d->multi);
        if (dialogSetupZEM(d, window, enables) < 0)
            return -1;
        return app_setup_zemGroup(uid, enables, sizeof enables);
    }
    default:
        messageInfof("The device %08X has no settings.", uid);
        return -1;
    }
}

} // namespace

void buttonSetupAction(GtkWidget *, gpointer)
{
    if (!cfg.setup_device)
        return;
    uint32_t uid = selected_dev;
    Device *d = getDevUID(uid);
    if (!d)
        return;
    int ok = runSetup(d, uid);
    if (ok < 0)
        return;
    if (ok)
        messageInfof("%08X Setup saved.", uid);
    else
        messageErrorf("%08X Setup not saved.", uid);
}

void buttonEBoardAction(GtkWidget *, gpointer)
{
    if (!cfg.board)
        return;
    uint32_t uid = selected_dev;
    Device *d = uid == 0xFFFFFFFFu ? nullptr : getDevUID(uid);
    if (!d)
        return;
    memset(&boardMcSetup, 0, sizeof boardMcSetup);
    if (dialogEBoard(d, &boardMcSetup, &boardPcm, window) == 0)
        return;

    char text[256];
    g_snprintf(text, sizeof text, "%08X", uid);
    int board = app_eboard(uid, &boardMcSetup);
    g_strlcat(text, board ? "\n\nBoard setup changed." : "\n\nBoard setup not changed.",
              sizeof text);

    // A device without a phase-control module has no settings to compare or send.
    bool pcmOk = true;
    d = getDevUID(uid);
    if (d && d->pcm[0] != 0 && !app_pcmCheckSetup(d->pcm + APP_PCM_SETUP_BLOCK, &boardPcm)) {
        pcmOk = app_sendPCMSetup(uid, &boardPcm) != 0;
        g_strlcat(text,
                  pcmOk ? "\n\nPhaseControl setup changed." : "\n\nPhaseControl setup not changed.",
                  sizeof text);
    }
    if (board && pcmOk)
        messageInfo(text);
    else
        messageError(text);
}

void setupActions_reset()
{
    memset(&setupMcSetup, 0, sizeof setupMcSetup);
    memset(&boardMcSetup, 0, sizeof boardMcSetup);
    memset(&boardPcm, 0, sizeof boardPcm);
}
