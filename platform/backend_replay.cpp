// Replay of a wire capture: TORVANE_CABLE=replay:FILE. One cable, serial number "REPLAY",
// that plays the received chunks of the capture back at their recorded times after it is
// opened, then stays silent. What Torvane sends is accepted and dropped. The capture is
// text or pcapng (told apart by its first bytes).
#include "platform/backend_replay.h"

#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <glib.h>
#include <vector>

#include "platform/cable_backend.h"
#include "platform/counter.h"
#include "platform/pcapng.h"

namespace {

constexpr const char *HEADER = "# torvane-capture 1";
constexpr size_t HEADER_STEM = sizeof "# torvane-capture " - 1; // the header up to its version
constexpr const char *SERIAL = "REPLAY";
// A capture of a whole day at full line speed stays well below this.
constexpr size_t MAX_BYTES = 64u * 1024 * 1024;
// A pcapng file is read whole; twice the capture's default limit.
constexpr long MAX_PCAPNG_FILE = 512L * 1024 * 1024;

struct Chunk {
    int64_t atNs; // since the cable was opened
    size_t end;   // one past its last byte in `bytes`
};

// The capture, loaded once when the backend is chosen.
std::vector<uint8_t> bytes;
std::vector<Chunk> chunks;
char description[FT_DESCRIPTION_SIZE];

// Playback of the open cable.
int handleToken;
bool isOpen = false;
int64_t openedNs = 0;
size_t due = 0;      // chunks whose time has come
size_t readPos = 0;  // bytes handed out

int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// "SECONDS.MICROS": exactly six decimals.
const char *parseTime(const char *p, int64_t *ns)
{
    int64_t seconds = 0;
    int digits = 0;
    for (; *p >= '0' && *p <= '9'; p++, digits++) {
        if (digits == 10)
            return nullptr;
        seconds = seconds * 10 + (*p - '0');
    }
    // Ten digits can exceed what nanoseconds in 64 bits hold (292 years).
    if (digits == 0 || *p++ != '.' || seconds >= INT64_MAX / 1000000000)
        return nullptr;
    int64_t micros = 0;
    for (int i = 0; i < 6; i++, p++) {
        if (*p < '0' || *p > '9')
            return nullptr;
        micros = micros * 10 + (*p - '0');
    }
    *ns = seconds * 1000000000 + micros * 1000;
    return p;
}

// One line without its end of line; false when it is malformed. Received bytes are added.
bool parseLine(const char *line)
{
    if (line[0] == '#' || line[0] == 0)
        return true;
    int64_t at = 0;
    const char *p = parseTime(line, &at);
    if (!p || *p++ != ' ')
        return false;
    bool rx = strncmp(p, "RX", 2) == 0;
    if (strcmp(p, "BREAK") == 0)
        return true;
    if (!rx && strncmp(p, "TX", 2) != 0)
        return false;
    p += 2;
    size_t pairs = 0;
    for (; *p == ' '; pairs++) {
        int hi = hexDigit(p[1]);
        int lo = hi < 0 ? -1 : hexDigit(p[2]);
        if (lo < 0)
            return false;
        if (rx)
            bytes.push_back(static_cast<uint8_t>(hi << 4 | lo));
        p += 3;
    }
    if (*p != 0 || pairs == 0 || bytes.size() > MAX_BYTES)
        return false;
    if (rx)
        chunks.push_back({at, bytes.size()});
    return true;
}

// A received record of a pcapng capture, its time counted from the first record.
struct PcapngLoad {
    bool first = true;
    int64_t originNs = 0;
};

bool takePacket(const PcapngPacket &p, void *user)
{
    PcapngLoad *load = static_cast<PcapngLoad *>(user);
    if (load->first) {
        load->first = false;
        load->originNs = p.timeNs;
    }
    const bool received = p.direction == PCAPNG_DIRECTION_IN &&
                          (p.record == CAPTURE_RECORD_FRAME || p.record == CAPTURE_RECORD_UNFRAMED);
    if (!received || p.count == 0)
        return true;
    if (bytes.size() + p.count > MAX_BYTES)
        return false;
    bytes.insert(bytes.end(), p.bytes, p.bytes + p.count);
    // Records play in file order: one stamped before the first plays at once.
    const int64_t at = p.timeNs > load->originNs ? p.timeNs - load->originNs : 0;
    chunks.push_back({at, bytes.size()});
    return true;
}

bool loadPcapng(const char *path, FILE *f)
{
    std::vector<uint8_t> file;
    long size = fseek(f, 0, SEEK_END) == 0 ? ftell(f) : -1;
    if (size < 0 || size > MAX_PCAPNG_FILE || fseek(f, 0, SEEK_SET) != 0) {
        fprintf(stderr, "TORVANE_CABLE=replay: %s: %s\n", path,
                size > MAX_PCAPNG_FILE ? "larger than 512 MiB" : strerror(errno));
        return false;
    }
    file.resize(static_cast<size_t>(size));
    if (fread(file.data(), 1, file.size(), f) != file.size()) {
        fprintf(stderr, "TORVANE_CABLE=replay: can't read %s\n", path);
        return false;
    }
    PcapngLoad load;
    size_t at = 0;
    const char *fault = pcapng_read(file.data(), file.size(), takePacket, &load, &at);
    if (fault && strcmp(fault, "packet refused") == 0)
        fault = "more than 64 MiB received";
    if (fault)
        fprintf(stderr, "TORVANE_CABLE=replay: %s: byte %zu: %s\n", path, at, fault);
    return !fault;
}

// Reads the whole file; false after one line on stderr.
bool load(const char *path)
{
    bytes.clear();
    chunks.clear();
    FILE *f = fopen(path, "r");
    if (!f) {
        fprintf(stderr, "TORVANE_CABLE=replay: can't read %s: %s\n", path, strerror(errno));
        return false;
    }
    uint8_t start[4] = {};
    const size_t got = fread(start, 1, sizeof start, f);
    if (pcapng_isPcapng(start, got)) {
        const bool ok = loadPcapng(path, f);
        fclose(f);
        return ok;
    }
    rewind(f);
    char *line = nullptr;
    size_t size = 0;
    ssize_t len;
    long number = 0;
    bool ok = true;
    while ((len = getline(&line, &size, f)) >= 0) {
        number++;
        while (len > 0 && line[len - 1] && strchr("\n\r \t", line[len - 1]))
            line[--len] = 0;
        // A capture from a later version names itself: say so rather than "not a capture".
        if (number == 1 && strcmp(line, HEADER) != 0 && strncmp(line, HEADER, HEADER_STEM) == 0) {
            fprintf(stderr, "TORVANE_CABLE=replay: %s:1: capture format version %s, this Torvane "
                            "reads version 1\n",
                    path, line + HEADER_STEM);
            ok = false;
            break;
        }
        bool good = number == 1 ? strcmp(line, HEADER) == 0
                                : strlen(line) == static_cast<size_t>(len) && parseLine(line);
        if (!good) {
            fprintf(stderr, "TORVANE_CABLE=replay: %s:%ld: not a line of a torvane capture\n",
                    path, number);
            ok = false;
            break;
        }
    }
    if (ok && number == 0) {
        fprintf(stderr, "TORVANE_CABLE=replay: %s:1: not a line of a torvane capture\n", path);
        ok = false;
    }
    free(line);
    fclose(f);
    return ok;
}

// Advances `due` over every chunk whose time has come. Chunks play in file order: one stamped
// earlier than the chunk before it comes right after that one.
void play()
{
    const int64_t elapsed = platform_nowNs() - openedNs;
    while (due < chunks.size() && chunks[due].atNs <= elapsed)
        due++;
}

size_t available()
{
    play();
    size_t end = due ? chunks[due - 1].end : 0;
    return end - readPos;
}

FT_STATUS version(FT_DWORD *v)
{
    *v = 0x00010000;
    return FT_OK;
}

FT_STATUS list(FT_DWORD *count)
{
    *count = 1;
    return FT_OK;
}

FT_STATUS info(FT_DWORD index, CableInfo *out)
{
    if (index != 0)
        return FT_DEVICE_NOT_FOUND;
    memset(out, 0, sizeof *out);
    g_strlcpy(out->serial, SERIAL, sizeof out->serial);
    g_strlcpy(out->description, description, sizeof out->description);
    return FT_OK;
}

FT_STATUS open(const char *serial, FT_HANDLE *handle)
{
    if (strcmp(serial, SERIAL) != 0)
        return FT_DEVICE_NOT_FOUND;
    if (isOpen)
        return FT_DEVICE_NOT_OPENED;
    isOpen = true;
    openedNs = platform_nowNs();
    due = 0;
    readPos = 0;
    *handle = &handleToken;
    return FT_OK;
}

bool valid(FT_HANDLE h)
{
    return isOpen && h == &handleToken;
}

FT_STATUS ok(FT_HANDLE h)
{
    return valid(h) ? FT_OK : FT_INVALID_HANDLE;
}

FT_STATUS timeouts(FT_HANDLE h, FT_DWORD, FT_DWORD) { return ok(h); }
FT_STATUS baud(FT_HANDLE h, FT_DWORD) { return ok(h); }
FT_STATUS chars(FT_HANDLE h, uint8_t, uint8_t, uint8_t) { return ok(h); }
FT_STATUS latency(FT_HANDLE h, uint8_t) { return ok(h); }

FT_STATUS write(FT_HANDLE h, const void *, FT_DWORD count, FT_DWORD *written)
{
    if (!valid(h))
        return FT_INVALID_HANDLE;
    if (written)
        *written = count;
    return FT_OK;
}

FT_STATUS status(FT_HANDLE h, FT_DWORD *rx, FT_DWORD *tx, FT_DWORD *events)
{
    if (!valid(h))
        return FT_INVALID_HANDLE;
    if (rx) *rx = static_cast<FT_DWORD>(available());
    if (tx) *tx = 0;
    if (events) *events = 0;
    return FT_OK;
}

FT_STATUS read(FT_HANDLE h, void *out, FT_DWORD count, FT_DWORD *got)
{
    if (!valid(h))
        return FT_INVALID_HANDLE;
    size_t n = available();
    if (n > count)
        n = count;
    if (n)
        memcpy(out, bytes.data() + readPos, n);
    readPos += n;
    if (got)
        *got = static_cast<FT_DWORD>(n);
    return FT_OK;
}

FT_STATUS close(FT_HANDLE h)
{
    if (!valid(h))
        return FT_INVALID_HANDLE;
    isOpen = false;
    return FT_OK;
}

const CableBackend backend = {
    .name = "replay",
    .libraryVersion = version,
    .list = list,
    .info = info,
    .open = open,
    .reset = ok,
    .setTimeouts = timeouts,
    .setBaudRate = baud,
    .setDataCharacteristics = chars,
    .setLatencyTimer = latency,
    .write = write,
    .status = status,
    .read = read,
    .close = close,
};

} // namespace

const CableBackend *replay_backend(const char *arg)
{
    replay_reset();
    if (!arg || !arg[0] || !load(arg)) {
        replay_reset();
        return nullptr;
    }
    const char *name = strrchr(arg, '/');
    g_strlcpy(description, name ? name + 1 : arg, sizeof description);
    return &backend;
}

void replay_reset()
{
    bytes.clear();
    bytes.shrink_to_fit();
    chunks.clear();
    chunks.shrink_to_fit();
    description[0] = 0;
    isOpen = false;
    openedNs = 0;
    due = 0;
    readPos = 0;
}
