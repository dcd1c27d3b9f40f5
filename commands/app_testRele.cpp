#include "commands/app_testRele.h"

#include "commands/command_codes.h"

uint32_t uidAnswRele = 0;

void app_testRele_parse(const uint8_t *frame)
{
    if (app_linkAnswer(frame, 3, CMD_TEST_RELAY) < 0)
        return;
    uidAnswRele = packet_src(frame);
}

void app_testRele_reset()
{
    uidAnswRele = 0;
}
