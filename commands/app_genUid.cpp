#include "commands/app_genUid.h"

#include "commands/command_codes.h"

uint32_t uidAnswUID = 0;

void app_genUid_parse(const uint8_t *frame)
{
    if (app_linkAnswer(frame, 3, CMD_NEW_UID) < 0)
        return;
    uidAnswUID = packet_src(frame);
}

void app_service_parse(const uint8_t *frame)
{
    if (!packet_isLink(frame))
        return;
    // Any low nibble, 0 included.
    if (!app_inFamily(app_answerCode(frame, 3), CMD_SERVICE))
        return;
    uidAnswUID = packet_src(frame);
}

void app_genUid_reset()
{
    uidAnswUID = 0;
}
