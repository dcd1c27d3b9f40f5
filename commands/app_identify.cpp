/*
 * Sends the identify command and accepts only an answer whose code is exactly CMD_IDENTIFY_ANSWER;
 * the sender's UID goes into uidAnswIdentify for the exchange to compare.
 */
#include "commands/app_identify.h"

#include <glib/gprintf.h>

#include "commands/app_exchange.h"
#include "commands/command_codes.h"

uint32_t uidAnswIdentify = 0;

void app_identify_parse(const uint8_t *frame)
{
    if (!packet_isLink(frame))
        return;
    // Needs only CMD_OFS_N payload bytes, fewer than the other answers need.
    int code = app_answerCode(frame, CMD_OFS_N);
    if (code != CMD_IDENTIFY_ANSWER)
        return;
    uidAnswIdentify = packet_src(frame);
    g_printf("identify: answ %02X\n", static_cast<unsigned>(code));
}

void app_identify_reset()
{
    uidAnswIdentify = 0;
}

namespace {

bool identified(uint32_t uid, const void *)
{
    return app_answered(uidAnswIdentify, uid);
}

AppExchange makeIdentify()
{
    AppExchange x = app_exchangeMake(APP_TIMING_IDENTIFY, "identify repeat = %d (%08X)\n",
                                     app_identify_reset, identified);
    // The repeat line then prints the UID after the counter, as its format expects.
    x.repeatShowsUid = true;
    return x;
}

const AppExchange IDENTIFY = makeIdentify();

} // namespace

int app_identify(uint32_t uid)
{
    return app_plainRequest(&IDENTIFY, uid, CMD_IDENTIFY);
}
