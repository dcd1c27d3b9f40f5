#include "commands/app_learn.h"

#include <glib/gprintf.h>

#include "link/hex_dump.h"
#include "commands/app_exchange.h"
#include "commands/command_codes.h"

uint32_t uidAnswLearn = 0;
uint8_t l_err = 0;
uint8_t l_chann = 0;

void app_learn_parse(const uint8_t *frame)
{
    int code = app_linkAnswer(frame, CMD_OFS_DATA, CMD_LEARN);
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

namespace {

// What the device's own answer said, kept when it confirmed: another device's answer
// later in the wait overwrites the slot and must not change the result.
uint8_t learnedErr = 0;
uint8_t learnedChann = 0;

// An answer without a channel count does not end the wait.
bool learned(uint32_t uid, const void *)
{
    if (!app_answered(uidAnswLearn, uid) || l_chann == 0)
        return false;
    learnedErr = l_err;
    learnedChann = l_chann;
    return true;
}

const AppExchange LEARN =
    app_exchangeMake(APP_TIMING_LEARN, "Learn repeat = %d\n", app_learn_reset, learned);

} // namespace

int app_learn(uint32_t uid)
{
    g_printf("Learn packet...\n");
    if (!app_plainRequest(&LEARN, uid, CMD_LEARN))
        return 0;
    if (learnedErr == CMD_LEARN_OK) {
        g_printf("\nLEARN = %d\n", learnedChann);
        return learnedChann;
    }
    g_printf("\nLEARN error = %d\n", learnedChann);
    return -1;
}
