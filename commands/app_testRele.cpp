/*
 * Sends the test-relay command and stores in uidAnswRele the UID of any link answer of its family
 * with a non-zero low nibble; the exchange succeeds once that UID matches the target.
 */
#include "commands/app_testRele.h"

#include <glib/gprintf.h>

#include "commands/app_exchange.h"
#include "commands/command_codes.h"

uint32_t uidAnswRele = 0;

void app_testRele_parse(const uint8_t *frame)
{
    if (app_linkAnswer(frame, CMD_OFS_DATA, CMD_TEST_RELAY) < 0)
        return;
    uidAnswRele = packet_src(frame);
}

void app_testRele_reset()
{
    uidAnswRele = 0;
}

namespace {

bool releAnswered(uint32_t uid, const void *)
{
    return app_answered(uidAnswRele, uid);
}

// Three sendings, each followed by 5 windows of 155 polls, with the slot cleared before each.
const AppExchange TEST_RELAY = app_exchangeMake(APP_TIMING_TEST_RELAY, "testRele repeat = %d\n",
                                                app_testRele_reset, releAnswered);

} // namespace

int app_testRele(uint32_t uid)
{
    int ok = app_plainRequest(&TEST_RELAY, uid, CMD_TEST_RELAY);
    g_printf("\n\n");
    return ok;
}
