#include "commands/app_setup.h"

#include <glib/gprintf.h>

#include "commands/command_codes.h"

uint32_t uidAnswSetup = 0;
uint8_t link_sended = 0;

void app_setup_parse(const uint8_t *frame)
{
    int code = app_answerCode(frame, 3);
    if (!app_inFamily(code, CMD_SETUP) || packet_dsize(frame) != 3 || (code & CMD_ANSWER_MASK) == 0)
        return;
    uidAnswSetup = packet_src(frame);
    g_printf("Setup ack\n");
}

void app_setup_link_parse(const uint8_t *frame)
{
    int code = app_answerCode(frame, 4);
    if (code != CMD_LOCKED_LINK_ACK || packet_dsize(frame) != 4)
        return;
    const uint8_t *payload = packet_payload(frame);
    if (payload[CMD_OFS_N] != 1 || payload[CMD_OFS_DATA] != link_sended)
        return;
    uidAnswSetup = packet_src(frame);
    g_printf("Setup link ack\n");
}

void app_setup_reset()
{
    uidAnswSetup = 0;
    link_sended = 0;
}
