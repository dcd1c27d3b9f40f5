// What the wire targets share: a clean start for every module the receiver reaches, the
// device table's invariants, and frames with correct checksums built from fuzz bytes.
// The fault scenarios of the unit tests check the same invariants.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "app/window_logic.h"
#include "app/wiring.h"
#include "commands/app_eboard.h"
#include "commands/app_genUid.h"
#include "commands/app_identify.h"
#include "commands/app_learn.h"
#include "commands/app_setup.h"
#include "commands/app_testRele.h"
#include "devices/devices.h"
#include "firmware/fileSenderAutomat.h"
#include "link/crc.h"
#include "link/packet_parser.h"
#include "link/packet_structures.h"

// The checks are no coverage worth steering by, and under the fuzzer's comparison
// tracing they would cost more than the code they check.
#if defined(__clang__)
#define FUZZ_NO_COVERAGE __attribute__((no_sanitize("coverage")))
#else
#define FUZZ_NO_COVERAGE
#endif

namespace fuzzsupport {

// Every module a received frame can change, back to its start state.
inline void resetReceivingSide()
{
    wiring_install();
    packet_parserReset();
    dev_reset();
    app_genUid_reset();
    app_identify_reset();
    app_eboard_reset();
    app_learn_reset();
    app_setup_reset();
    app_testRele_reset();
    fsen_reset();
}

// The first broken invariant of the device table, or null when it holds: occupied records
// form a prefix, UIDs ascend (so none occurs twice), and every count stays within the
// field it counts.
FUZZ_NO_COVERAGE inline const char *tableFault()
{
    const Device *d = getDevicesArray();
    int n = 0;
    while (n < DEV_MAX && d[n].uid != 0)
        n++;
    for (int i = n; i < DEV_MAX; i++)
        if (d[i].uid != 0)
            return "occupied record after an empty one";
    for (int i = 1; i < n; i++)
        if (d[i - 1].uid >= d[i].uid)
            return "UIDs not strictly ascending";
    for (int i = 0; i < n; i++) {
        const Device &r = d[i];
        if (r.channCount > DEV_CHANN_MAX)
            return "channCount beyond chann";
        if (r.linkedCount > DEV_LINKED_MAX)
            return "linkedCount beyond linkedUids";
        for (int k = r.linkedCount; k < DEV_LINKED_MAX; k++)
            if (r.linkedUids[k] != 0)
                return "linked UID beyond linkedCount";
        const DevVersion *own[] = {&r.verM128, &r.verM8, &r.verFP, &r.verHand};
        for (const DevVersion *v : own)
            if (v->count > DEV_VER_NUMBERS)
                return "version count beyond its numbers";
        for (const DevExtVersion &e : r.extVer)
            if (e.verEM128.count > DEV_VER_NUMBERS || e.verEM8.count > DEV_VER_NUMBERS ||
                e.verEFP.count > DEV_VER_NUMBERS)
                return "board version count beyond its numbers";
        if (r.pcm[0] >= DEV_PCM_LEN)
            return "pcm length beyond pcm";
        if (r.lostCount > 30)
            return "lostCount beyond the lost mark";
    }
    return nullptr;
}

inline void checkTable()
{
    if (const char *fault = tableFault()) {
        fprintf(stderr, "device table: %s\n", fault);
        __builtin_trap();
    }
}

// Zeroes `length` bytes and writes the sync bytes and the kind.
inline void frameStart(uint8_t *out, int length, uint8_t kind)
{
    memset(out, 0, static_cast<size_t>(length));
    out[0] = PACKET_SYNC0;
    out[1] = PACKET_SYNC1;
    out[2] = PACKET_SYNC2;
    out[3] = kind;
}

// A link packet with a correct checksum into `out` (at least PACKET_MAX_SIZE bytes):
// the length.
inline int linkFrame(uint8_t *out, uint32_t src, uint32_t dst, const uint8_t *payload,
                     int count)
{
    if (count > PACKET_MAX_DSIZE)
        count = PACKET_MAX_DSIZE;
    frameStart(out, PACKET_HEADER_SIZE, PACKET_KIND_LINK);
    packet_putU32(out + PACKET_OFS_DST, dst);
    packet_putU32(out + PACKET_OFS_SRC, src);
    out[PACKET_OFS_DSIZE] = static_cast<uint8_t>(count);
    memcpy(out + PACKET_HEADER_SIZE, payload, static_cast<size_t>(count));
    packet_fillCrc(out);
    return PACKET_HEADER_SIZE + count;
}

// A 76-byte dmx frame of `kind` with up to 64 data bytes and a correct CRC.
inline void dmxFrame(uint8_t *out, uint8_t kind, uint16_t number, const uint8_t *data,
                     int count)
{
    frameStart(out, DMX_PACKET_SIZE, kind);
    packet_putU16(out + DMX_OFS_NUMBER, number);
    memcpy(out + DMX_OFS_DATA, data, static_cast<size_t>(count < DMX_DATA_SIZE ? count : DMX_DATA_SIZE));
    packet_putU16(out + DMX_OFS_CRC, get_CRC(out + DMX_CRC_FIRST, DMX_CRC_LENGTH));
}

// The console log of every decoded frame would dominate the run; the fuzzer's own
// report goes to stderr.
inline void silenceConsole()
{
    if (!freopen("/dev/null", "w", stdout))
        perror("freopen");
}

// One tick of the device list over the table: every row text rebuilt.
inline void renderRows()
{
    char row[ROW_TEXT_SIZE];
    for (int i = 0; i < DEV_MAX; i++) {
        const Device *d = &getDevicesArray()[i];
        if (d->uid == 0)
            break;
        getDeviceText(d, row, sizeof row);
        if (strlen(row) >= sizeof row)
            __builtin_trap();
    }
}

// The targets that read a file by its name get the input written to one; `suffix` is
// the extension the reader asks for. Returns false when the file cannot be written.
inline bool inputAsFile(const char *suffix, const uint8_t *data, size_t size, std::string *path)
{
    // The file goes when the process ends.
    struct Remove {
        std::string *path;
        ~Remove()
        {
            if (!path->empty())
                unlink(path->c_str());
        }
    };
    static Remove remove{path};
    if (path->empty()) {
        const char *dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        *path = std::string(dir) + "/torvane-fuzz-" + std::to_string(getpid()) + suffix;
    }
    FILE *f = fopen(path->c_str(), "wb");
    if (!f)
        return false;
    const bool whole = fwrite(data, 1, size, f) == size;
    return fclose(f) == 0 && whole;
}

// Runs `load` with the stdio stream stderr sent to /dev/null: loaders name a bad line
// there. The sanitizers' and the fuzzer's reports do not go through that stream.
template <typename F> auto withoutStderr(F load) -> decltype(load())
{
    static FILE *devNull = fopen("/dev/null", "w");
    FILE *saved = stderr;
    if (devNull)
        stderr = devNull;
    auto result = load();
    stderr = saved;
    return result;
}

} // namespace fuzzsupport
