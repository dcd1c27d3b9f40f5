#include "cli/cli_link.h"

#include <cstring>
#include <glib.h>

#include "cable/ftdi.h"
#include "cable/reader.h"
#include "devices/devices.h"
#include "platform/cable_backend.h"
#include "platform/counter.h"

namespace {

// What the refresh keeps per device, by UID (records move inside the table).
struct Seen {
    uint32_t uid;
    int lost;
    int heard;   // refreshes that found a status packet since the one before
};
// Room for every record the table can hold and as many that left it.
Seen seen[DEV_MAX * 2];

void (*passHook)() = nullptr;
int64_t nextPass = 0;
int64_t nextRefresh = 0;

Seen *seenOf(uint32_t uid, bool add)
{
    for (Seen &s : seen)
        if (s.uid == uid)
            return &s;
    if (!add)
        return nullptr;
    for (Seen &s : seen)
        if (s.uid == 0) {
            s = Seen{uid, 0, 0};
            return &s;
        }
    // Full: the oldest entries stand for devices long gone; reuse the first.
    seen[0] = Seen{uid, 0, 0};
    return &seen[0];
}

// The window's tick counts one refresh against every device; a device heard since the
// last one has a lost counter of 0 here.
void refresh()
{
    Device *table = getDevicesArray();
    for (int i = 0; i < DEV_MAX && table[i].uid; i++) {
        Seen *s = seenOf(table[i].uid, true);
        if (table[i].lostCount == 0)
            s->heard++;
        s->lost = dev_isLost(table[i].uid);
    }
}

void waitUntil(int64_t at)
{
    int64_t now = platform_nowNs();
    if (now >= at)
        return;
    // Virtual time in tests: move it on; real time: sleep, not spin.
    if (platform_clockIsVirtual())
        platform_advanceNs(at - now);
    else
        g_usleep(static_cast<gulong>((at - now) / 1000));
}

} // namespace

int cli_cableOpen(const char *cable, const char *env, int keepInstalled, const char *serial,
                  FILE *err)
{
    const char *value = cable ? cable : env;
    if (value || !keepInstalled) {
        int chosen = platform_cableSelect(value);
        if (chosen == -1) {
            fprintf(err, "torvane-cli: bad cable \"%s\": %s", value ? value : "",
                    platform_cableUsage());
            return CLI_USAGE;
        }
        // The backend has said why on stderr.
        if (chosen != 0)
            return CLI_USAGE;
    }
    int count = readDevices();
    int index = -1;
    if (serial) {
        for (int i = 0; i < count; i++) {
            const char *sn = ftdi_listedSerial(i);
            if (sn && strcmp(sn, serial) == 0)
                index = i;
        }
        if (index < 0) {
            fprintf(err, "torvane-cli: no cable with serial number %s (%d attached)\n", serial,
                    count);
            return CLI_FAILED;
        }
    } else if (count == 0) {
        fprintf(err, "torvane-cli: no cable attached\n");
        return CLI_FAILED;
    } else if (count > 1) {
        fprintf(err, "torvane-cli: %d cables attached; choose one with --serial:", count);
        for (int i = 0; i < count; i++)
            fprintf(err, " %s", ftdi_listedSerial(i) ? ftdi_listedSerial(i) : "?");
        fprintf(err, "\n");
        return CLI_USAGE;
    } else {
        index = 0;
    }
    if (openDevice(index) < 0) {
        const char *why = platform_cableRefusal();
        fprintf(err, "torvane-cli: cannot open cable %s%s%s\n",
                ftdi_listedSerial(index) ? ftdi_listedSerial(index) : "?", why[0] ? ": " : "", why);
        return CLI_FAILED;
    }
    return CLI_DONE;
}

void cli_cableClose()
{
    if (ftdi_isOpen())
        closeDevice();
}

void cli_linkStart(void (*onPass)())
{
    passHook = onPass;
    nextPass = platform_nowNs();
    nextRefresh = nextPass + CLI_REFRESH_NS;
}

int cli_pass()
{
    waitUntil(nextPass);
    cableReader();
    int64_t now = platform_nowNs();
    // A pass that overran (a busy-wait inside it) starts the pace afresh, as a timer does.
    nextPass = nextPass + CLI_PASS_NS > now ? nextPass + CLI_PASS_NS : now;
    int refreshed = 0;
    if (now >= nextRefresh) {
        refresh();
        nextRefresh += CLI_REFRESH_NS;
        if (nextRefresh <= now)
            nextRefresh = now + CLI_REFRESH_NS;
        refreshed = 1;
    }
    if (passHook)
        passHook();
    return refreshed;
}

int cli_listen(int64_t ns)
{
    int64_t end = platform_nowNs() + ns;
    while (platform_nowNs() < end) {
        if (cli_stopRequested())
            return 1;
        // The last pass must not start after the end.
        if (nextPass >= end) {
            waitUntil(end);
            break;
        }
        cli_pass();
    }
    return cli_stopRequested();
}

int cli_waitHeard(const uint32_t *uids, int count, int64_t ns)
{
    int64_t end = platform_nowNs() + ns;
    for (;;) {
        int heard = 0;
        for (int i = 0; i < count; i++)
            if (cli_heardCount(uids[i]) >= 2)
                heard++;
        if (heard == count || platform_nowNs() >= end || cli_stopRequested())
            return heard;
        cli_pass();
    }
}

int cli_isLost(uint32_t uid)
{
    const Seen *s = seenOf(uid, false);
    return s ? s->lost : 1;
}

int cli_heardCount(uint32_t uid)
{
    const Seen *s = seenOf(uid, false);
    return s ? s->heard : 0;
}

void cli_linkReset()
{
    memset(seen, 0, sizeof seen);
    passHook = nullptr;
    nextPass = nextRefresh = 0;
}
