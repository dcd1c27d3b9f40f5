#include "platform/capture.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <glib.h>
#include <glib/gprintf.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/counter.h"
#include "platform/pcapng.h"
#include "torvane_version.h"

namespace {

constexpr uint64_t DEFAULT_LIMIT = 256ull * 1024 * 1024;
// Bytes of one text line; a longer chunk takes several lines with the same time.
constexpr uint32_t TEXT_LINE_BYTES = 512;

enum class Format { TEXT, PCAPNG };

int fd = -1;
bool started = false; // TORVANE_CAPTURE was looked at
Format format = Format::TEXT;
char path[4096];
uint64_t written = 0;
uint64_t limit = DEFAULT_LIMIT;
int64_t originNs = 0;      // when the first cable was opened
int64_t originWallUs = 0;  // the time of day then

// One record being composed: a text line or a pcapng block.
constexpr size_t TEXT_LINE_SIZE = 32 + 3 * TEXT_LINE_BYTES;
uint8_t out[static_cast<size_t>(PCAPNG_MAX_BLOCK) > TEXT_LINE_SIZE ? static_cast<size_t>(PCAPNG_MAX_BLOCK) : TEXT_LINE_SIZE];

// Bytes the receiver dropped while hunting for sync, not yet written.
uint8_t unframed[PCAPNG_MAX_DATA];
uint32_t unframedCount = 0;
int64_t unframedAtNs = 0;

void stop()
{
    if (fd >= 0)
        close(fd);
    fd = -1;
    unframedCount = 0;
}

// Writes one whole record, or stops the capture with one line saying why.
void emit(const uint8_t *bytes, size_t count)
{
    if (fd < 0)
        return;
    if (written + count > limit) {
        g_printf("Capture file %s reached TORVANE_CAPTURE_MAX (%" PRIu64 " bytes): capture stopped\n",
                 path, limit);
        stop();
        return;
    }
    size_t done = 0;
    while (done < count) {
        ssize_t n = write(fd, bytes + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            g_printf("Can't write the capture file %s: %s; capture stopped\n", path,
                     n < 0 ? strerror(errno) : "nothing written");
            stop();
            return;
        }
        done += static_cast<size_t>(n);
    }
    written += count;
}

int64_t elapsedNs(int64_t atNs)
{
    int64_t ns = atNs - originNs;
    return ns < 0 ? 0 : ns;
}

// Text: "SECONDS.MICROS KIND" then the bytes in hex.
void textLine(int64_t atNs, const char *kind, const uint8_t *bytes, uint32_t count)
{
    const int64_t ns = elapsedNs(atNs);
    char *line = reinterpret_cast<char *>(out);
    int n = g_snprintf(line, sizeof out, "%" PRId64 ".%06" PRId64 " %s", ns / 1000000000,
                       ns % 1000000000 / 1000, kind);
    if (n < 0 || static_cast<size_t>(n) >= sizeof out - 3 * TEXT_LINE_BYTES - 1)
        return;
    static const char HEX[] = "0123456789ABCDEF";
    for (uint32_t i = 0; i < count; i++) {
        line[n++] = ' ';
        line[n++] = HEX[bytes[i] >> 4];
        line[n++] = HEX[bytes[i] & 15];
    }
    line[n++] = '\n';
    emit(out, static_cast<size_t>(n));
}

void textBytes(const char *kind, const uint8_t *bytes, uint32_t count)
{
    const int64_t now = platform_nowNs();
    for (uint32_t i = 0; i < count; i += TEXT_LINE_BYTES)
        textLine(now, kind, bytes + i, count - i < TEXT_LINE_BYTES ? count - i : TEXT_LINE_BYTES);
}

void textComment(const char *text)
{
    int n = g_snprintf(reinterpret_cast<char *>(out), sizeof out, "# %s\n", text);
    if (n > 0)
        emit(out, strnlen(reinterpret_cast<char *>(out), sizeof out));
}

void packet(int64_t atNs, uint32_t direction, uint8_t record, const uint8_t *bytes,
            uint32_t count, const char *comment)
{
    const int64_t us = originWallUs + elapsedNs(atNs) / 1000;
    emit(out, pcapng_packet(out, us, direction, record, bytes, count, comment));
}

// The hunted bytes go out before any later record, so the file stays in time order.
void flushUnframed()
{
    if (unframedCount == 0 || fd < 0)
        return;
    const uint32_t count = unframedCount;
    unframedCount = 0;
    packet(unframedAtNs, PCAPNG_DIRECTION_IN, CAPTURE_RECORD_UNFRAMED, unframed, count, nullptr);
}

void packets(uint32_t direction, uint8_t record, const uint8_t *bytes, uint32_t count)
{
    flushUnframed();
    const int64_t now = platform_nowNs();
    for (uint32_t i = 0; i < count && fd >= 0; i += PCAPNG_MAX_DATA)
        packet(now, direction, record, bytes + i,
               count - i < PCAPNG_MAX_DATA ? count - i : PCAPNG_MAX_DATA, nullptr);
}

// A cable's open or close: a comment line, or a note record with the text as its comment.
void note(const char *text)
{
    if (fd < 0)
        return;
    if (format == Format::TEXT) {
        textComment(text);
        return;
    }
    flushUnframed();
    packet(platform_nowNs(), PCAPNG_DIRECTION_NONE, CAPTURE_RECORD_CABLE,
           reinterpret_cast<const uint8_t *>(text), static_cast<uint32_t>(strlen(text)), text);
}

bool endsWith(const char *text, const char *end)
{
    size_t a = strlen(text), b = strlen(end);
    return a >= b && g_ascii_strcasecmp(text + a - b, end) == 0;
}

// TORVANE_CAPTURE_MAX: bytes, or a number with K, M or G (binary units).
uint64_t limitFromEnvironment()
{
    const char *value = getenv("TORVANE_CAPTURE_MAX");
    if (!value || !value[0])
        return DEFAULT_LIMIT;
    char *end = nullptr;
    errno = 0;
    unsigned long long n = strtoull(value, &end, 10);
    unsigned shift = 0;
    if (end != value && *end) {
        const char *units = "KMG";
        const char *unit = strchr(units, g_ascii_toupper(*end));
        shift = unit ? 10 * static_cast<unsigned>(unit - units + 1) : 64;
        end++;
        if (*end == 'i' || *end == 'I')
            end++;
        if ((*end == 'b' || *end == 'B'))
            end++;
    }
    if (end == value || *end || errno || value[0] == '-' || n == 0 || shift >= 64 ||
        n > (UINT64_MAX >> shift)) {
        g_printf("TORVANE_CAPTURE_MAX=%s is not a size; the capture stops at 256 MiB\n", value);
        return DEFAULT_LIMIT;
    }
    return static_cast<uint64_t>(n) << shift;
}

const char *kindOfFile(mode_t mode)
{
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISSOCK(mode))
        return "a socket";
    return "not a regular file";
}

// Opens the capture file: never through a symbolic link, never anything but a regular
// file (a FIFO would block the reader pass, a device would be written to), only for its
// owner. False after one console line.
bool openFile()
{
    // Non-blocking only for the open itself: a FIFO without a reader must not hang.
    int f = open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0600);
    if (f < 0) {
        const int error = errno;
        struct stat st;
        if (error == ELOOP)
            g_printf("Can't write the capture file %s: it is a symbolic link\n", path);
        else if (lstat(path, &st) == 0 && !S_ISREG(st.st_mode))
            g_printf("Can't write the capture file %s: it is %s\n", path, kindOfFile(st.st_mode));
        else
            g_printf("Can't write the capture file %s: %s\n", path, strerror(error));
        return false;
    }
    struct stat st;
    if (fstat(f, &st) != 0 || !S_ISREG(st.st_mode)) {
        g_printf("Can't write the capture file %s: it is %s\n", path, kindOfFile(st.st_mode));
        close(f);
        return false;
    }
    if (ftruncate(f, 0) != 0 || fcntl(f, F_SETFL, 0) != 0) {
        g_printf("Can't write the capture file %s: %s\n", path, strerror(errno));
        close(f);
        return false;
    }
    // A file that was already there keeps its owner but not a mode that lets others read.
    if (st.st_uid == geteuid())
        fchmod(f, 0600);
    fd = f;
    return true;
}

void start()
{
    started = true;
    const char *value = getenv("TORVANE_CAPTURE");
    if (!value || !value[0])
        return;
    g_strlcpy(path, value, sizeof path);
    limit = limitFromEnvironment();
    format = endsWith(path, ".pcapng") ? Format::PCAPNG : Format::TEXT;
    if (!openFile())
        return;
    written = 0;
    originNs = platform_nowNs();
    originWallUs = static_cast<int64_t>(platform_timeOfDay()) * 1000000;
    if (format == Format::TEXT)
        textComment("torvane-capture 1");
    else
        emit(out, pcapng_fileHeader(out, "Torvane " TORVANE_VERSION));
}

} // namespace

void capture_cableOpened(const char *serial)
{
    if (!started)
        start();
    if (fd < 0)
        return;
    char text[128];
    int n = g_snprintf(text, sizeof text, "cable ");
    // A USB string must not end the comment line.
    for (const char *c = serial; *c && n < static_cast<int>(sizeof text) - 8; c++)
        text[n++] = *c >= ' ' && *c < 0x7F ? *c : '?';
    g_strlcpy(text + n, " opened", sizeof text - static_cast<size_t>(n));
    note(text);
}

void capture_cableClosed()
{
    note("cable closed");
}

void capture_break()
{
    if (fd < 0)
        return;
    if (format == Format::TEXT) {
        textLine(platform_nowNs(), "BREAK", nullptr, 0);
    } else {
        flushUnframed();
        packet(platform_nowNs(), PCAPNG_DIRECTION_OUT, CAPTURE_RECORD_BREAK, nullptr, 0, nullptr);
    }
}

void capture_sent(const uint8_t *bytes, uint32_t count)
{
    if (fd < 0 || count == 0)
        return;
    if (format == Format::TEXT)
        textBytes("TX", bytes, count);
    else
        packets(PCAPNG_DIRECTION_OUT, CAPTURE_RECORD_FRAME, bytes, count);
}

void capture_received(const uint8_t *bytes, uint32_t count)
{
    // pcapng keeps frames as the receiver delimits them (capture_frame), not read chunks.
    if (fd >= 0 && count > 0 && format == Format::TEXT)
        textBytes("RX", bytes, count);
}

void capture_frame(const uint8_t *bytes, uint32_t count)
{
    if (fd >= 0 && count > 0 && format == Format::PCAPNG)
        packets(PCAPNG_DIRECTION_IN, CAPTURE_RECORD_FRAME, bytes, count);
}

void capture_unframed(uint8_t byte)
{
    if (fd < 0 || format != Format::PCAPNG)
        return;
    if (unframedCount == 0)
        unframedAtNs = platform_nowNs();
    unframed[unframedCount++] = byte;
    if (unframedCount == PCAPNG_MAX_DATA)
        flushUnframed();
}

void capture_reset()
{
    stop();
    started = false;
    path[0] = 0;
    written = 0;
    limit = DEFAULT_LIMIT;
    format = Format::TEXT;
    originNs = 0;
    originWallUs = 0;
}
