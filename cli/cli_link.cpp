#include "cli/cli_link.h"

#include <cerrno>
#include <cstring>
#include <glib.h>
#include <sys/stat.h>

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

// The serial number of the cable the run opened ("" none).
char openedSerial[64];

// Why `path` cannot be a serial port, or null when it may be one.
const char *notAPort(const char *path, char *why, size_t size)
{
    struct stat st;
    if (stat(path, &st) != 0) {
        g_snprintf(why, size, "%s", g_strerror(errno));
        return why;
    }
    if (S_ISCHR(st.st_mode))
        return nullptr;
    g_snprintf(why, size, "not a serial port (%s)",
               S_ISDIR(st.st_mode)    ? "a directory"
               : S_ISREG(st.st_mode)  ? "a regular file"
               : S_ISFIFO(st.st_mode) ? "a pipe"
               : S_ISSOCK(st.st_mode) ? "a socket"
                                      : "not a character device");
    return why;
}

// tty:PATH[,PATH...]: each path that cannot be a port, named with the reason. 0 when one
// of them may be a port (the others are looked for again as the cable comes and goes).
int ttyPathsUsable(const char *paths, FILE *err)
{
    gchar **list = g_strsplit(paths, ",", -1);
    int usable = 0, refused = CLI_FAILED;
    char why[128];
    for (gchar **p = list; *p; p++) {
        if (!**p || !notAPort(*p, why, sizeof why))
            usable = 1;
    }
    if (!usable) {
        for (gchar **p = list; *p; p++) {
            struct stat st;
            // A file that is there but no port is bad input; a port that is not there is
            // a cable not attached.
            if (stat(*p, &st) == 0)
                refused = CLI_USAGE;
            fprintf(err, "torvane-cli: cable tty:%s: %s\n", *p, notAPort(*p, why, sizeof why));
        }
    }
    g_strfreev(list);
    return usable ? 0 : refused;
}

} // namespace

const char *cli_cableSerial()
{
    return openedSerial;
}

int cli_cableOpen(const char *cable, const char *env, int keepInstalled, const char *serial,
                  FILE *err)
{
    openedSerial[0] = 0;
    // An empty TORVANE_CABLE is as good as none; an empty --cable= is a value, and a bad one.
    const char *value = cable ? cable : (env && env[0] ? env : nullptr);
    if (value && !value[0]) {
        fprintf(err, "torvane-cli: bad cable \"\": %s", platform_cableUsage());
        return CLI_USAGE;
    }
    if (value && strncmp(value, "tty:", 4) == 0 && value[4]) {
        if (int refused = ttyPathsUsable(value + 4, err))
            return refused;
    }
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
    errno = 0;
    if (openDevice(index) < 0) {
        const char *why = platform_cableRefusal();
        char own[128];
        // A tty path the backend could not open: the system's reason.
        if (!why[0] && errno && value && strncmp(value, "tty:", 4) == 0) {
            g_snprintf(own, sizeof own, "%s", g_strerror(errno));
            why = own;
        }
        fprintf(err, "torvane-cli: cannot open cable %s%s%s\n",
                ftdi_listedSerial(index) ? ftdi_listedSerial(index) : "?", why[0] ? ": " : "", why);
        return CLI_FAILED;
    }
    g_strlcpy(openedSerial, ftdi_listedSerial(index) ? ftdi_listedSerial(index) : "",
              sizeof openedSerial);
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
