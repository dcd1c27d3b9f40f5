#include "platform/capture.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <glib/gprintf.h>

#include "platform/counter.h"

namespace {

// The cable link starts a frame with a break: 9600 baud and one zero byte.
constexpr uint32_t BREAK_BAUD = 9600;

FILE *file = nullptr;
bool started = false; // TORVANE_CAPTURE was looked at
int64_t originNs = 0; // when the first cable was opened
bool breakBaud = false;

void stamp()
{
    int64_t ns = platform_nowNs() - originNs;
    if (ns < 0)
        ns = 0;
    fprintf(file, "%" PRId64 ".%06" PRId64, ns / 1000000000, ns % 1000000000 / 1000);
}

void bytesLine(const char *kind, const uint8_t *bytes, uint32_t count)
{
    if (!file || count == 0)
        return;
    stamp();
    fprintf(file, " %s", kind);
    for (uint32_t i = 0; i < count; i++)
        fprintf(file, " %02X", static_cast<unsigned>(bytes[i]));
    fputc('\n', file);
    fflush(file);
}

} // namespace

void capture_cableOpened(const char *serial)
{
    if (!started) {
        started = true;
        const char *path = getenv("TORVANE_CAPTURE");
        if (!path || !path[0])
            return;
        file = fopen(path, "w");
        if (!file) {
            g_printf("Can't write the capture file %s: %s\n", path, strerror(errno));
            return;
        }
        originNs = platform_nowNs();
        fprintf(file, "# torvane-capture 1\n");
    }
    if (!file)
        return;
    breakBaud = false;
    fprintf(file, "# cable ");
    for (const char *c = serial; *c; c++) // a USB string must not end the comment line
        fputc(*c >= ' ' && *c < 0x7F ? *c : '?', file);
    fprintf(file, " opened\n");
    fflush(file);
}

void capture_cableClosed()
{
    if (!file)
        return;
    fprintf(file, "# cable closed\n");
    fflush(file);
}

void capture_baudRate(uint32_t baud)
{
    breakBaud = baud == BREAK_BAUD;
}

void capture_sent(const uint8_t *bytes, uint32_t count)
{
    if (!file)
        return;
    if (breakBaud && count == 1 && bytes[0] == 0) {
        stamp();
        fprintf(file, " BREAK\n");
        fflush(file);
        return;
    }
    bytesLine("TX", bytes, count);
}

void capture_received(const uint8_t *bytes, uint32_t count)
{
    bytesLine("RX", bytes, count);
}

void capture_reset()
{
    if (file)
        fclose(file);
    file = nullptr;
    started = false;
    originNs = 0;
    breakBaud = false;
}
