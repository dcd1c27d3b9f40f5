// The simulated network as a cable: TORVANE_CABLE=sim (the demo network) or sim:FILE (a
// scenario). Lists the scenario's cables, all on the one network; what the tool writes
// goes on the line at the wire's pace and counts for the devices only behind a break
// (9600 baud, one zero byte, back to 250 000); what the devices send arrives in the
// receive queue byte by byte as the line carries it.
//
// The port plays an FTDI chip on the line, so it has no break operation of its own: the
// default one (platform/cable_break.cpp) switches its rate and writes the zero byte, and
// the port tells a break from the line's state as the devices would.
#include <cstdio>
#include <cstring>

#include "platform/cable_backend.h"
#include "platform/counter.h"
#include "sim/sim.h"
#include "sim/sim_line.h"
#include "sim/sim_wire.h"

namespace {

enum : uint32_t { RX_SIZE = 65536 };

struct Port {
    bool open;
    uint32_t baud;
    uint8_t bits, parity;
    uint8_t rx[RX_SIZE];
    uint32_t rxHead, rxCount;
    int64_t txEnd;        // the tool's bytes are on the line until then
    int64_t breakAt;      // when the zero byte at 9600 baud started, -1: no break
    bool armed;           // a break was seen: the next bytes form a frame
    uint8_t frame[SIMWIRE_FRAME_MAX];
    int frameLength;
};

Port ports[SIM_MAX_CABLES];

Port *portOf(FT_HANDLE h)
{
    for (auto &p : ports)
        if (h == &p && p.open)
            return &p;
    return nullptr;
}

uint32_t cableCount()
{
    const uint32_t n = sim_network()->cables, most = SIM_MAX_CABLES;
    return n < 1 ? 1 : n > most ? most : n;
}

void serialOf(uint32_t index, char *out, size_t size)
{
    snprintf(out, size, "SIM%05u", index + 1);
}

bool framingOk(const Port &p)
{
    return p.bits == 8 && p.parity == 0;
}

// Time the next byte the tool writes starts on the line.
int64_t txStart(const Port &p)
{
    const int64_t t = simnet_now();
    return p.txEnd > t ? p.txEnd : t;
}

void abandonFrame(Port &p)
{
    p.armed = false;
    p.frameLength = 0;
}

// Bytes at the line's speed after a break: the device side assembles the frame.
void lineBytes(Port &p, const uint8_t *bytes, uint32_t count)
{
    int64_t t = txStart(p);
    for (uint32_t i = 0; i < count; i++) {
        t += LINE_BYTE_NS;
        if (!p.armed)
            continue;
        p.frame[p.frameLength++] = bytes[i];
        const int expected = simwire_expected(p.frame, p.frameLength);
        if (expected < 0) {
            abandonFrame(p);
        } else if (expected > 0 && p.frameLength >= expected) {
            simnet_toolFrame(t, p.frame, p.frameLength);
            abandonFrame(p); // bytes after a whole frame count for nothing
        }
    }
    p.txEnd = t;
}

FT_STATUS version(FT_DWORD *v)
{
    *v = 0x00010000;
    return FT_OK;
}

FT_STATUS list(FT_DWORD *count)
{
    sim_run();
    *count = sim_cablePulled() ? 0 : cableCount();
    return FT_OK;
}

FT_STATUS info(FT_DWORD index, CableInfo *out)
{
    if (sim_cablePulled() || index >= cableCount())
        return FT_DEVICE_NOT_FOUND;
    memset(out, 0, sizeof *out);
    serialOf(index, out->serial, sizeof out->serial);
    snprintf(out->description, sizeof out->description, "Simulated network");
    out->type = 5;
    out->locId = index + 1;
    return FT_OK;
}

FT_STATUS open(const char *serial, FT_HANDLE *handle)
{
    sim_run();
    if (sim_cablePulled())
        return FT_DEVICE_NOT_FOUND;
    for (uint32_t i = 0; i < cableCount(); i++) {
        char sn[FT_SERIAL_SIZE];
        serialOf(i, sn, sizeof sn);
        if (strcmp(sn, serial) != 0)
            continue;
        Port &p = ports[i];
        if (p.open)
            return FT_DEVICE_NOT_OPENED;
        p = Port{};
        p.open = true;
        p.baud = LINE_BREAK_BAUD; // the chip's power-on setting: 9600 8N1
        p.bits = 8;
        p.breakAt = -1;
        *handle = &p;
        return FT_OK;
    }
    return FT_DEVICE_NOT_FOUND;
}

// Every call on an open cable first brings the network up to now; a pulled cable fails.
Port *live(FT_HANDLE h, FT_STATUS *st)
{
    Port *p = portOf(h);
    if (!p) {
        *st = FT_INVALID_HANDLE;
        return nullptr;
    }
    sim_run();
    if (sim_cablePulled()) {
        *st = FT_IO_ERROR;
        return nullptr;
    }
    *st = FT_OK;
    return p;
}

FT_STATUS reset(FT_HANDLE h)
{
    FT_STATUS st;
    Port *p = live(h, &st);
    if (p) {
        p->rxHead = p->rxCount = 0;
        abandonFrame(*p);
    }
    return st;
}

FT_STATUS setTimeouts(FT_HANDLE h, FT_DWORD, FT_DWORD)
{
    FT_STATUS st;
    live(h, &st);
    return st;
}

FT_STATUS setBaudRate(FT_HANDLE h, FT_DWORD baud)
{
    FT_STATUS st;
    Port *p = live(h, &st);
    if (!p)
        return st;
    if (baud == LINE_BAUD && p->baud != LINE_BAUD && p->breakAt >= 0) {
        // The break counts when the line stayed low long enough before the switch back.
        if (simnet_now() - p->breakAt >= LINE_BREAK_LOW_NS) {
            p->armed = true;
            p->frameLength = 0;
        }
        if (p->txEnd < simnet_now())
            p->txEnd = simnet_now();
    }
    p->breakAt = -1;
    p->baud = baud;
    return FT_OK;
}

FT_STATUS setDataCharacteristics(FT_HANDLE h, uint8_t bits, uint8_t, uint8_t parity)
{
    FT_STATUS st;
    Port *p = live(h, &st);
    if (!p)
        return st;
    p->bits = bits;
    p->parity = parity;
    return FT_OK;
}

FT_STATUS setLatencyTimer(FT_HANDLE h, uint8_t)
{
    FT_STATUS st;
    live(h, &st);
    return st;
}

FT_STATUS write(FT_HANDLE h, const void *bytes, FT_DWORD count, FT_DWORD *written)
{
    FT_STATUS st;
    Port *p = live(h, &st);
    if (written)
        *written = 0;
    if (!p)
        return st;
    const uint8_t *b = static_cast<const uint8_t *>(bytes);
    if (p->baud == LINE_BAUD) {
        if (!framingOk(*p))
            abandonFrame(*p); // parity or a short byte: the devices read garbage
        lineBytes(*p, b, count);
    } else {
        // Too slow for the devices: one zero byte is a break, anything else is noise.
        const int64_t start = txStart(*p);
        abandonFrame(*p);
        p->breakAt = (p->baud == LINE_BREAK_BAUD && count == 1 && b[0] == 0) ? start : -1;
        p->txEnd = start + static_cast<int64_t>(count) * LINE_BREAK_BYTE_NS;
    }
    simnet_lineBusy(p->txEnd);
    if (written)
        *written = count;
    return FT_OK;
}

FT_STATUS status(FT_HANDLE h, FT_DWORD *rxQueue, FT_DWORD *txQueue, FT_DWORD *events)
{
    FT_STATUS st;
    Port *p = live(h, &st);
    if (!p)
        return st;
    const int64_t left = p->txEnd - simnet_now();
    const int64_t perByte = p->baud == LINE_BAUD ? LINE_BYTE_NS : LINE_BREAK_BYTE_NS;
    if (rxQueue)
        *rxQueue = p->rxCount;
    if (txQueue)
        *txQueue = left > 0 ? static_cast<FT_DWORD>((left + perByte - 1) / perByte) : 0;
    if (events)
        *events = 0;
    return FT_OK;
}

FT_STATUS read(FT_HANDLE h, void *bytes, FT_DWORD count, FT_DWORD *got)
{
    FT_STATUS st;
    Port *p = live(h, &st);
    if (got)
        *got = 0;
    if (!p)
        return st;
    uint8_t *out = static_cast<uint8_t *>(bytes);
    FT_DWORD n = 0;
    while (n < count && p->rxCount > 0) {
        out[n++] = p->rx[p->rxHead];
        p->rxHead = (p->rxHead + 1) % RX_SIZE;
        p->rxCount--;
    }
    if (got)
        *got = n;
    return FT_OK;
}

FT_STATUS close(FT_HANDLE h)
{
    Port *p = portOf(h);
    if (!p)
        return FT_INVALID_HANDLE;
    p->open = false;
    return FT_OK;
}

const CableBackend backend = {
    .name = "sim",
    .libraryVersion = version,
    .list = list,
    .info = info,
    .open = open,
    .reset = reset,
    .setTimeouts = setTimeouts,
    .setBaudRate = setBaudRate,
    .setDataCharacteristics = setDataCharacteristics,
    .setLatencyTimer = setLatencyTimer,
    .write = write,
    .status = status,
    .read = read,
    .close = close,
};

} // namespace

void simcable_deliver(uint8_t byte)
{
    for (auto &p : ports) {
        // A cable at another speed or framing makes nothing of the device's bytes; a
        // full queue loses them, as the chip's would.
        if (!p.open || p.baud != LINE_BAUD || !framingOk(p) || p.rxCount == RX_SIZE)
            continue;
        p.rx[(p.rxHead + p.rxCount) % RX_SIZE] = byte;
        p.rxCount++;
    }
}

void simcable_reset()
{
    for (auto &p : ports)
        p = Port{};
}

const CableBackend *sim_cable()
{
    return &backend;
}

const CableBackend *sim_backend(const char *arg)
{
    if (arg) {
        if (sim_load(arg) != 0)
            return nullptr;
    } else {
        sim_loadDemo();
    }
    return &backend;
}
