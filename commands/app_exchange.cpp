#include "commands/app_exchange.h"

#include <cstring>
#include <glib/gprintf.h>

#include "platform/timer.h"
#include "cable/ftdi.h"
#include "cable/reader.h"
#include "commands/command_codes.h"
#include "link/packet_structures.h"

namespace {

const int32_t POLL_US = 1000;
const int32_t COUNTER5_PAUSE_MS = 100;

int (*stopAsked)() = nullptr;

// One window: K polls, each a reader pass and a 1 ms busy wait. True when the device
// confirmed after any of its passes: an answer slot keeps only the last answer, so an
// answer of another device later in the window must not hide this device's.
bool pollWindow(const AppExchange *x, uint32_t uid, const void *context)
{
    bool confirmed = false;
    for (int p = 0; p < x->timing.polls; p++) {
        cableReader();
        if (!confirmed)
            confirmed = x->confirmed(uid, context);
        wait_us(POLL_US);
    }
    return confirmed;
}

} // namespace

void app_exchangeSetStop(int (*stop)())
{
    stopAsked = stop;
}

int app_exchangeStopped()
{
    return stopAsked && stopAsked() ? 1 : 0;
}

int app_buildRequest(uint8_t *packet, uint32_t uid, const uint8_t *payload, int count)
{
    // The header builder leaves the first reserved field alone: send it as zero, never as
    // whatever the buffer held.
    memset(packet, 0, PACKET_HEADER_SIZE);
    packet_fillHeader(packet, uid);
    packet_fillData(packet, payload, count);
    return PACKET_HEADER_SIZE + packet_dsize(packet);
}

int app_exchangeRun(const AppExchange *x, uint8_t *packet, uint32_t uid, const void *context)
{
    if (!x->timing.clearEverySend)
        x->clearSlot();
    for (int counter = x->timing.attempts - 1; counter >= 0; counter--) {
        if (x->timing.clearEverySend)
            x->clearSlot();
        // A failed write counts like a missing answer: the attempt runs out.
        cable_sendPacket(packet);
        for (int w = 0; w < x->timing.windows; w++) {
            if (pollWindow(x, uid, context))
                return 1;
            // A window lasts about 60 ms: a stop is honoured well within half a second,
            // and never between a request and its polls.
            if (app_exchangeStopped())
                return 0;
        }
        if (x->timing.pauseAtCounter5 && counter == 5)
            mySleep(COUNTER5_PAUSE_MS);
        if (x->repeatShowsUid)
            g_printf(x->repeat, counter, uid);
        else
            g_printf(x->repeat, counter);
    }
    return 0;
}

int app_exchange(const AppExchange *x, uint32_t uid, const uint8_t *payload, int count,
                 const void *context)
{
    uint8_t packet[PACKET_MAX_SIZE];
    app_buildRequest(packet, uid, payload, count);
    return app_exchangeRun(x, packet, uid, context);
}

AppExchange app_exchangeMake(const AppTiming &timing, const char *repeat, void (*clearSlot)(),
                             bool (*confirmed)(uint32_t uid, const void *context))
{
    return {.timing = timing, .repeat = repeat, .repeatShowsUid = false, .clearSlot = clearSlot,
            .confirmed = confirmed};
}

AppExchange app_exchangeUsual(const char *repeat, void (*clearSlot)(),
                              bool (*confirmed)(uint32_t uid, const void *context))
{
    return app_exchangeMake(APP_TIMING_USUAL, repeat, clearSlot, confirmed);
}

int app_payloadHead(uint8_t *payload, uint8_t code, uint8_t n)
{
    payload[CMD_OFS_CLASS] = PACKET_CLASS_COMMAND;
    payload[CMD_OFS_CODE] = code;
    payload[CMD_OFS_N] = n;
    return CMD_OFS_DATA;
}

int app_payloadOf(uint8_t *payload, uint8_t code, const uint8_t *data, int n)
{
    int head = app_payloadHead(payload, code, static_cast<uint8_t>(n));
    memcpy(payload + head, data, static_cast<size_t>(n));
    return head + n;
}

int app_plainRequest(const AppExchange *x, uint32_t uid, uint8_t code)
{
    uint8_t payload[CMD_OFS_DATA];
    int count = app_payloadHead(payload, code, 0);
    return app_exchange(x, uid, payload, count, nullptr);
}
