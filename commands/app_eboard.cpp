/*
 * Sends a device its extension-board setup and recognizes its answer. app_eboard builds the
 * payload and hands it to app_exchange, which resends until boardsConfirmed holds. That happens
 * either when app_eboard_parse has stored this device's UID in uidAnswEBoard, or when the device's
 * record already matches the setup according to app_eboard_check. app_eboard_reset clears the slot
 * before the sends.
 */
#include "commands/app_eboard.h"

#include <cstring>
#include <glib/gprintf.h>

#include "commands/app_exchange.h"
#include "commands/command_codes.h"
#include "link/packet_structures.h"

uint32_t uidAnswEBoard = 0;

void app_eboard_parse(const uint8_t *frame)
{
    int code = app_answerCode(frame, CMD_OFS_DATA);
    if (!app_inFamily(code, CMD_EBOARD))
        return;
    // Only an answer with a bit of CMD_ANSWER_MASK set counts as a confirmation, but every answer
    // of the family is logged.
    if (code & CMD_ANSWER_MASK)
        uidAnswEBoard = packet_src(frame);
    g_printf("eboard resp.\n");
}

void app_eboard_reset()
{
    uidAnswEBoard = 0;
}

namespace {

bool pickleToSend(const Device *r, const McSetup *s)
{
    return (r->flags & DEV_F_PICKLE) && r->pickle != s->pickle;
}

// The record is looked up again each time: the table may have moved it meanwhile.
bool boardsConfirmed(uint32_t uid, const void *context)
{
    if (app_answered(uidAnswEBoard, uid))
        return true;
    const Device *r = getDevUID(uid);
    return r && app_eboard_check(r, static_cast<const McSetup *>(context)) == 0;
}

const AppExchange EBOARD = app_exchangeUsual("EBoard repeat = %d\n", app_eboard_reset,
                                             boardsConfirmed);

} // namespace

int app_eboard(uint32_t uid, const McSetup *s)
{
    const Device *r = getDevUID(uid);
    if (!r || !s)
        return 0;
    bool pickle = pickleToSend(r, s);
    // Sized for the longest payload: head, board count, tag and length, three pickle bytes, then
    // the channel sub-item.
    uint8_t payload[CMD_OFS_DATA + 1 + 2 + 3 + 2 + DEV_BOARD_CHANN];
    // N counts the board count alone; the setup item rides after it.
    int n = app_payloadHead(payload, CMD_EBOARD, 1);
    payload[n++] = s->boards;
    payload[n++] = STATUS_TAG_SETUP; // the setup item, as the status carries it
    // The pickle sub-item (its code, length and value) adds 3 bytes to the item's length.
    payload[n++] = pickle ? 11 : 8;
    if (pickle) {
        payload[n++] = SETUP_SUB_PICKLE;
        payload[n++] = 1;
        payload[n++] = s->pickle;
    }
    payload[n++] = SETUP_SUB_BOARD_CHANNELS;
    payload[n++] = DEV_BOARD_CHANN;
    memcpy(payload + n, s->boardChannels, DEV_BOARD_CHANN);
    n += DEV_BOARD_CHANN;
    return app_exchange(&EBOARD, uid, payload, n, s);
}

int app_eboard_check(const Device *r, const McSetup *s)
{
    if (pickleToSend(r, s))
        return -1;
    // The board count is compared only when the record carries it; the channels are always
    // compared.
    if ((r->flags & DEV_F_BOARDCHANNELS) && r->boards != s->boards)
        return -1;
    if (memcmp(r->boardChannels, s->boardChannels, DEV_BOARD_CHANN) != 0)
        return -1;
    return 0;
}
