#include "bench/bench_stream.h"

#include <cstring>
#include <random>
#include <vector>

#include "platform/backend_none.h"
#include "platform/counter.h"
#include "platform/ftlib.h"
#include "sim/sim.h"

namespace {

// The devices of the network being planned, added to it once complete.
std::vector<SimDevice> planned;

SimDevice *add(uint32_t uid, uint8_t devID)
{
    planned.emplace_back();
    sim_defaultDevice(&planned.back(), uid, devID);
    return &planned.back();
}

// Length of the complete frames at the start of `s` (link packets and 76-byte frames).
size_t completeFrames(const std::vector<uint8_t> &s, int *frames)
{
    size_t i = 0, end = 0;
    int n = 0;
    while (i + 19 <= s.size()) {
        if (s[i] != 0x91 || s[i + 1] != 0x29 || s[i + 2] != 0xA9) {
            i++;
            continue;
        }
        size_t len = s[i + 3] == 0xFD ? 19u + s[i + 18] : 76u;
        if (i + len > s.size())
            break;
        i += len;
        end = i;
        n++;
    }
    *frames = n;
    return end;
}

} // namespace

namespace {

// The twenty devices of every kind, their UIDs from `base` + 1 on.
void addMix(uint32_t base)
{
    // Motor controllers: boards, phase control, pickle, hoists on the move.
    for (uint32_t i = 0; i < 6; i++) {
        static const uint8_t brands[] = {SIM_BRAND_QRB, SIM_BRAND_VORNA, SIM_BRAND_NONE};
        SimDevice *b = add(base + 0x01 + i, brands[i % 3] | SIM_KIND_BASE);
        b->boards = static_cast<uint8_t>(i % 3);
        b->boardChannels[1] = b->boards ? 4 : 0;
        if (b->boards)
            b->extVer[0][0] = SimVersion{2, {2, 1, 0}};
        if (i % 2 == 0)
            b->pcm = SimPcm{1, {1, 4}, 1, {231, 229, 230}, 0x01, 253, 207, 5, 127, 99, 5, 0};
        b->pickle = static_cast<uint8_t>(i % 2);
        // Hoists on the move: a channel changes every half second or so, so rows change
        // between two ticks of the window.
        b->lifeMs = 500;
    }
    // Consoles with locked links to the motor controllers.
    for (uint32_t i = 0; i < 5; i++) {
        SimDevice *t = add(base + 0x10 + i, SIM_BRAND_TIMBERVALE | SIM_KIND_TALD);
        t->linkedCount = static_cast<uint8_t>(i % 3);
        for (int k = 0; k < t->linkedCount; k++)
            t->linked[k] = base + 0x01 + static_cast<uint32_t>(k);
        if (i == 4)
            t->hasChannelLimit = 0;
    }
    for (uint32_t i = 0; i < 2; i++)
        add(base + 0x20 + i, SIM_BRAND_QRB | SIM_KIND_REZ);
    for (uint32_t i = 0; i < 2; i++)
        add(base + 0x30 + i, SIM_BRAND_QRB | SIM_KIND_ZEM);
    for (uint32_t i = 0; i < 2; i++)
        add(base + 0x40 + i, SIM_BRAND_DURNFEL | SIM_KIND_TALONE);
    for (uint32_t i = 0; i < 2; i++)
        add(base + 0x50 + i, SIM_BRAND_NONE | SIM_KIND_QMVERDA);
    SimDevice *z = add(base + 0x60, SIM_BRAND_VORNA | SIM_KIND_ZORFQ);
    z->channItem = 0x0F;
}

// Without jitter the line repeats itself every period: the same devices in the same
// order. The length of the stream up to the last time its first frame's sender reports
// again, so that it holds whole periods only.
size_t wholePeriods(const std::vector<uint8_t> &s)
{
    auto isLink = [&s](size_t i) {
        return i + 19 <= s.size() && s[i] == 0x91 && s[i + 1] == 0x29 && s[i + 2] == 0xA9 &&
               s[i + 3] == 0xFD;
    };
    auto src = [&s](size_t i) { return s[i + 8] | s[i + 9] << 8 | s[i + 10] << 16 | s[i + 11] << 24; };
    if (!isLink(0))
        return s.size();
    size_t end = s.size();
    for (size_t i = 1; i < s.size(); i++)
        if (isLink(i) && src(i) == src(0))
            end = i;
    return end;
}

} // namespace

void bench_buildNetwork(int devices)
{
    sim_reset();
    SimNetwork *net = sim_network();
    net->seed = 2026;
    // Blocks of the twenty, the last one cut short.
    planned.clear();
    planned.reserve(static_cast<size_t>(devices) + BENCH_DEVICES);
    for (uint32_t block = 0; planned.size() < static_cast<size_t>(devices); block++)
        addMix(0x1A000000 + block * 0x100);
    for (int i = 0; i < devices; i++)
        sim_addDevice(&planned[static_cast<size_t>(i)]);
    if (devices > BENCH_DEVICES) {
        // Without jitter each device reports at the same moment of every period, so a
        // stream of whole periods can be fed round and round without a gap at the seam.
        net->periodMs = BENCH_LARGE_PERIOD_MS;
        net->jitterMs = 0;
    }
    sim_start();
}

std::vector<uint8_t> bench_statusStream(int ms, int *frames, int devices)
{
    platform_useVirtualClock(1700000000);
    bench_buildNetwork(devices);
    platform_cableUse(sim_cable());
    std::vector<uint8_t> stream;
    // The devices' first reports come at random moments of their first period; from the
    // second period on each device reports once a period. A stream that starts there can
    // be fed round and round without a device missing two reports at the seam.
    const int skipMs = devices > BENCH_DEVICES ? BENCH_LARGE_PERIOD_MS : 0;
    size_t skip = 0;
    FT_HANDLE h = nullptr;
    if (FT_OpenEx("SIM00001", FT_OPEN_BY_SERIAL_NUMBER, &h) == FT_OK) {
        FT_SetBaudRate(h, 250000);
        FT_SetDataCharacteristics(h, 8, 2, 0);
        uint8_t chunk[4096];
        for (int t = 0; t < ms + skipMs; t++) {
            if (t == skipMs)
                skip = stream.size();
            platform_advanceNs(1000000);
            FT_DWORD rx = 0, tx = 0, ev = 0;
            if (FT_GetStatus(h, &rx, &tx, &ev) != FT_OK)
                break;
            while (rx > 0) {
                FT_DWORD got = 0;
                FT_DWORD want = rx < sizeof chunk ? rx : static_cast<FT_DWORD>(sizeof chunk);
                if (FT_Read(h, chunk, want, &got) != FT_OK || got == 0)
                    break;
                stream.insert(stream.end(), chunk, chunk + got);
                rx -= got;
            }
        }
        FT_Close(h);
    }
    sim_reset();
    platform_cableUse(platform_noCableBackend("none"));
    platform_useRealClock();
    // From the first frame after the skipped time.
    while (skip + 2 < stream.size() &&
           !(stream[skip] == 0x91 && stream[skip + 1] == 0x29 && stream[skip + 2] == 0xA9))
        skip++;
    stream.erase(stream.begin(), stream.begin() + static_cast<long>(skip));
    if (skipMs > 0)
        stream.resize(wholePeriods(stream));
    int n = 0;
    stream.resize(completeFrames(stream, &n));
    if (frames)
        *frames = n;
    return stream;
}

std::vector<uint8_t> bench_randomStream(size_t n)
{
    std::mt19937 rng(12345);
    std::vector<uint8_t> s(n);
    // Neither may the end run into the start when the stream is fed again.
    for (size_t i = 0; i < n; i++) {
        if (i < 2) {
            s[i] = 0;
            continue;
        }
        uint8_t b;
        do
            b = static_cast<uint8_t>(rng());
        while (s[i - 2] == 0x91 && s[i - 1] == 0x29 && b == 0xA9);
        s[i] = b;
    }
    return s;
}

std::vector<std::vector<uint8_t>> bench_slices(const std::vector<uint8_t> &stream, int passMs)
{
    std::vector<std::vector<uint8_t>> out;
    const size_t perPass = static_cast<size_t>(BENCH_WIRE_BYTES_PER_S) * passMs / 1000;
    for (size_t i = 0; i < stream.size(); i += perPass) {
        size_t end = i + perPass < stream.size() ? i + perPass : stream.size();
        out.emplace_back(stream.begin() + static_cast<long>(i), stream.begin() + static_cast<long>(end));
    }
    return out;
}
