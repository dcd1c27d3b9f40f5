#include "commands/app_eboard.h"

#include <glib/gprintf.h>

#include "commands/command_codes.h"

uint32_t uidAnswEBoard = 0;

void app_eboard_parse(const uint8_t *frame)
{
    int code = app_answerCode(frame, 3);
    if (!app_inFamily(code, CMD_EBOARD))
        return;
    if (code & CMD_ANSWER_MASK)
        uidAnswEBoard = packet_src(frame);
    g_printf("eboard resp.\n");
}

void app_eboard_reset()
{
    uidAnswEBoard = 0;
}
