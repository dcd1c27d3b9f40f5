#include "commands/app_learn.h"

#include <glib/gprintf.h>

#include "cable/ftdi.h"
#include "commands/command_codes.h"

uint32_t uidAnswLearn = 0;
uint8_t l_err = 0;
uint8_t l_chann = 0;

void app_learn_parse(const uint8_t *frame)
{
    int code = app_linkAnswer(frame, 3, CMD_LEARN);
    if (code < 0)
        return;
    const uint8_t *payload = packet_payload(frame);
    int dsize = packet_dsize(frame);
    l_err = static_cast<uint8_t>(code & CMD_ANSWER_MASK);
    uidAnswLearn = packet_src(frame);
    g_printf("LEARN resp.:\n");
    dumpBuffer(payload, dsize);
    // The data byte counts only when the packet really carries it.
    if (payload[CMD_OFS_N] != 0 && dsize > CMD_OFS_DATA)
        l_chann = payload[CMD_OFS_DATA];
}

void app_learn_reset()
{
    uidAnswLearn = 0;
    l_err = 0;
    l_chann = 0;
}
