/*
 * Turns a byte stream from outside into timed traffic on the sim cable and reads the devices'
 * replies back. simserve_fromOutside parses the incoming bytes and treats a zero between frames as
 * a break. It appends the bytes and SIMSERVE_QUEUE_BREAK markers to a ring buffer in the bridge,
 * and enqueue and dequeue keep queuedNs equal to the wire time of what is queued. simserve_pump
 * drains that ring: a break marker raises the cable's break and holds it until the transmit queue
 * is empty and the break's wire time has passed, and runs of bytes are written only as far as
 * SIMSERVE_LOOKAHEAD_NS ahead of the wire. Pumping does nothing until simserve_open has set a
 * cable, because pump returns at once without one.
 */
#include "simserve/simserve.h"

#include <cstdio>
#include <cstring>
#include <glib.h>
#include <string>

#include "platform/cable_backend.h"
#include "platform/counter.h"
#include "platform/line_settings.h"
#include "sim/sim.h"

namespace {

enum { WRITE_CHUNK = 512 };

// Wire time one queue entry takes: a break marker costs LINE_BREAK_BYTE_NS and a data byte costs
// LINE_BYTE_NS. enqueue and dequeue both use it, so queuedNs returns to 0 when the queue empties.
int64_t costOf(uint16_t entry)
{
    return entry == SIMSERVE_QUEUE_BREAK ? LINE_BREAK_BYTE_NS : LINE_BYTE_NS;
}

void enqueue(SimserveBridge *b, uint16_t entry)
{
    const int64_t cost = costOf(entry);
    // An entry is refused and counted in dropped when the ring is full, or when its cost would
    // lift the queued wire time past SIMSERVE_BACKLOG_NS; a refused entry is never queued later.
    if (b->queueCount == SIMSERVE_QUEUE_SIZE || b->queuedNs + cost > SIMSERVE_BACKLOG_NS) {
        b->dropped++;
        return;
    }
    // The tail is head plus count modulo the size, so the ring wraps without moving entries; for
    // example, head 24570 with count 10 puts the entry at index 4.
    b->queue[(b->queueHead + b->queueCount++) % SIMSERVE_QUEUE_SIZE] = entry;
    b->queuedNs += cost;
}

void dequeue(SimserveBridge *b, int n)
{
    for (int i = 0; i < n; i++) {
        b->queuedNs -= costOf(b->queue[b->queueHead]);
        b->queueHead = (b->queueHead + 1) % SIMSERVE_QUEUE_SIZE;
    }
    b->queueCount -= n;
}

// Bytes the sim cable still has to send, -1 when the cable failed.
int64_t cableBacklog(SimserveBridge *b)
{
    FT_DWORD rx = 0, tx = 0, events = 0;
    if (FT_GetStatus(b->cable, &rx, &tx, &events) != FT_OK)
        return -1;
    return static_cast<int64_t>(tx);
}

// The tool's break as the cable link sends it. The switch back waits for its wire time in
// simserve_pump.
int startBreak(SimserveBridge *b)
{
    if (FT_SetBreak(b->cable, true) != FT_OK)
        return -1;
    b->inBreak = true;
    b->breakStartNs = platform_nowNs();
    return 0;
}

// Writes the bytes at the head of the queue, up to the next break and as many as the
// lookahead leaves room for. 0, or -1 when the cable failed.
int writeBytes(SimserveBridge *b, int64_t backlog)
{
    // Room is the lookahead in byte times minus the bytes the cable still holds: with a lookahead
    // of L byte times and a backlog of b, room is L - b. Once b reaches L, room is 0 or negative
    // and nothing is written.
    int room = static_cast<int>((SIMSERVE_LOOKAHEAD_NS - backlog * LINE_BYTE_NS) / LINE_BYTE_NS);
    uint8_t chunk[WRITE_CHUNK];
    int n = 0;
    while (n < room && n < WRITE_CHUNK && n < b->queueCount) {
        const uint16_t entry = b->queue[(b->queueHead + n) % SIMSERVE_QUEUE_SIZE];
        // A break marker ends the run and is left for pump's next pass, so bytes never overtake a
        // break.
        if (entry == SIMSERVE_QUEUE_BREAK)
            break;
        chunk[n++] = static_cast<uint8_t>(entry);
    }
    if (n == 0)
        return 0;
    FT_DWORD written = 0;
    if (FT_Write(b->cable, chunk, static_cast<FT_DWORD>(n), &written) != FT_OK)
        return -1;
    dequeue(b, n);
    return 0;
}

} // namespace

int simserve_load(const char *scenario)
{
    const std::string value = scenario ? std::string("sim:") + scenario : std::string("sim");
    if (scenario && !scenario[0]) {
        fprintf(stderr, "sim: the scenario file name is empty\n");
        return -1;
    }
    if (platform_cableSelect(value.c_str()) != 0)
        return -1;
    // A peer outside sees a break only as a zero byte.
    sim_network()->breakByte = 1;
    return 0;
}

int simserve_open(SimserveBridge *b)
{
    b->cable = nullptr;
    // The frame state and the queue are cleared before anything can fail, so a failed open leaves
    // an empty bridge with a null cable.
    simserve_forgetPeer(b);
    b->inBreak = false;
    FT_DWORD count = 0;
    if (FT_CreateDeviceInfoList(&count) != FT_OK || count == 0)
        return -1;
    FT_DWORD flags = 0, type = 0, id = 0, locId = 0;
    char serial[FT_SERIAL_SIZE] = {0}, description[FT_DESCRIPTION_SIZE] = {0};
    FT_HANDLE listed = nullptr;
    if (FT_GetDeviceInfoDetail(0, &flags, &type, &id, &locId, serial, description, &listed) !=
        FT_OK)
        return -1;
    FT_HANDLE h = nullptr;
    if (FT_OpenEx(serial, FT_OPEN_BY_SERIAL_NUMBER, &h) != FT_OK)
        return -1;
    if (FT_ResetDevice(h) != FT_OK || FT_SetBaudRate(h, LINE_BAUD) != FT_OK ||
        FT_SetDataCharacteristics(h, LINE_DATA_BITS, LINE_STOP_BITS, LINE_PARITY) != FT_OK) {
        // The handle is closed after a failed setup, so b->cable is assigned only for a fully
        // configured cable.
        FT_Close(h);
        return -1;
    }
    b->cable = h;
    return 0;
}

void simserve_close(SimserveBridge *b)
{
    if (b->cable)
        FT_Close(b->cable);
    b->cable = nullptr;
    // What waited for this cable's wire is lost with it.
    simserve_forgetPeer(b);
    b->inBreak = false;
}

void simserve_forgetFrame(SimserveBridge *b)
{
    b->armed = false;
    b->length = 0;
}

int simserve_fromOutside(SimserveBridge *b, const uint8_t *bytes, int count)
{
    const int64_t now = platform_nowNs();
    // A frame whose last byte came more than SIMSERVE_FRAME_STALL_NS ago is dropped once, before
    // the batch is read; every byte of the batch shares the one timestamp.
    if (b->armed && b->length > 0 && now - b->lastByteNs > SIMSERVE_FRAME_STALL_NS)
        simserve_forgetFrame(b);
    for (int i = 0; i < count; i++) {
        const uint8_t byte = bytes[i];
        const bool inFrame = b->armed && b->length > 0;
        // A zero is a break only outside a frame, that is when not armed or when armed with no
        // frame byte yet, so a run of zeros gives one break per zero.
        bool isBreak = !inFrame && byte == 0;
        // Non-zero bytes that arrive while not armed skip the parser and go straight to the queue
        // as data.
        if (!isBreak && b->armed) {
            b->frame[b->length++] = byte;
            b->lastByteNs = now;
            // A positive result that has been reached makes the frame whole. A negative result, or
            // reaching SIMWIRE_FRAME_MAX bytes, abandons the frame. Anything else waits for more
            // bytes.
            const int expected = simwire_expected(b->frame, b->length);
            if (expected > 0 && b->length >= expected) {
                b->frames++;
                if (b->heard)
                    b->heard(b->frame, b->length);
                simserve_forgetFrame(b); // what follows a whole frame counts for nothing
            } else if (expected < 0 || b->length >= SIMWIRE_FRAME_MAX) {
                simserve_forgetFrame(b);
                isBreak = byte == 0; // the zero ended no frame: it is the next break
            }
        }
        if (!isBreak) {
            enqueue(b, byte);
            continue;
        }
        enqueue(b, SIMSERVE_QUEUE_BREAK);
        b->armed = true;
        b->length = 0;
    }
    return simserve_pump(b);
}

int simserve_pump(SimserveBridge *b)
{
    if (!b->cable)
        return 0;
    for (;;) {
        if (b->inBreak) {
            // Back to the line's speed once the zero byte (and what went before it) has
            // left: the devices need the line low that long.
            const int64_t backlog = cableBacklog(b);
            if (backlog < 0)
                return -1;
            // The break is held while the cable still has bytes to send, or while less than
            // LINE_BREAK_BYTE_NS has passed since startBreak; returning 0 lets the caller come
            // back after simserve_nextDueNs.
            if (backlog > 0 || platform_nowNs() - b->breakStartNs < LINE_BREAK_BYTE_NS)
                return 0;
            if (FT_SetBreak(b->cable, false) != FT_OK)
                return -1;
            b->inBreak = false;
            b->breaks++;
        }
        if (b->queueCount == 0)
            return 0;
        const int64_t backlog = cableBacklog(b);
        if (backlog < 0)
            return -1;
        if (b->queue[b->queueHead] == SIMSERVE_QUEUE_BREAK) {
            // The sim cable puts the zero byte on the line behind what it still sends.
            dequeue(b, 1);
            // The marker leaves the queue before the break is raised; continue goes back to the
            // inBreak wait, which normally returns 0 within this same call.
            if (startBreak(b) != 0)
                return -1;
            continue;
        }
        const int before = b->queueCount;
        if (writeBytes(b, backlog) != 0)
            return -1;
        // No entry left the queue, so the lookahead is used up and pumping waits for the wire.
        if (b->queueCount == before)
            return 0;
    }
}

int64_t simserve_nextDueNs(const SimserveBridge *b)
{
    // One byte's wire time is the shortest wait reported: a break with less than that left still
    // returns one byte time.
    const int64_t soonest = LINE_BYTE_NS;
    if (b->inBreak) {
        const int64_t left = b->breakStartNs + LINE_BREAK_BYTE_NS - platform_nowNs();
        return left > soonest ? left : soonest;
    }
    return b->queueCount > 0 ? soonest : -1;
}

void simserve_forgetPeer(SimserveBridge *b)
{
    simserve_forgetFrame(b);
    b->queueHead = b->queueCount = 0;
    b->queuedNs = 0;
}

int simserve_toOutside(SimserveBridge *b, uint8_t *out, int size)
{
    if (simserve_pump(b) != 0)
        return -1;
    FT_DWORD rx = 0, tx = 0, events = 0;
    if (FT_GetStatus(b->cable, &rx, &tx, &events) != FT_OK)
        return -1;
    if (rx == 0 || size <= 0)
        return 0;
    // Reads the smaller of what the cable holds and the caller's size: rx 700 with size 512 reads
    // 512 and leaves 188 for the next call.
    const FT_DWORD want = rx < static_cast<FT_DWORD>(size) ? rx : static_cast<FT_DWORD>(size);
    FT_DWORD got = 0;
    if (FT_Read(b->cable, out, want, &got) != FT_OK)
        return -1;
    return static_cast<int>(got > want ? want : got);
}

int simserve_saveImages(SimserveBridge *b)
{
    if (!b->imageDir)
        return 0;
    int written = 0;
    bool failed = false;
    // Devices beyond SIM_MAX_DEVICES are skipped, since updatesSeen has no slot for them.
    for (int i = 0; i < sim_deviceCount() && i < SIM_MAX_DEVICES; i++) {
        const SimDevice *d = sim_deviceAt(i);
        if (!d || d->updates == b->updatesSeen[i])
            continue;
        // The seen count is updated before writing, so a failed file is not tried again until the
        // device takes another image.
        b->updatesSeen[i] = d->updates;
        uint32_t length = 0;
        const uint8_t *image = sim_deviceImage(d->uid, &length);
        char name[16];
        // Eight hex digits plus ".bin" make 12 characters, which fit the 16-byte buffer with the
        // terminator.
        snprintf(name, sizeof name, "%08X.bin", d->uid);
        gchar *path = g_build_filename(b->imageDir, name, nullptr);
        GError *error = nullptr;
        const bool ok = g_file_set_contents(path, reinterpret_cast<const gchar *>(image),
                                            static_cast<gssize>(length), &error);
        if (!ok) {
            fprintf(stderr, "torvane-sim: %s\n", error->message);
            g_error_free(error);
            failed = true;
        } else {
            written++;
        }
        g_free(path);
    }
    // Any failed file makes the result -1, even when other files were written.
    return failed ? -1 : written;
}
