#include "bench/bench_stream.h"

#include <cstring>
#include <random>

#include "platform/backend_none.h"
#include "platform/counter.h"
#include "platform/ftlib.h"
#include "sim/sim.h"

namespace {

SimDevice *add(uint32_t uid, uint8_t devID)
{
    SimDevice d;
    sim_defaultDevice(&d, uid, devID);
    return sim_deviceAt(sim_addDevice(&d));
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

void bench_buildNetwork()
{
    sim_reset();
    SimNetwork *net = sim_network();
    net->seed = 2026;
    // Motor controllers: boards, phase control, pickle, hoists on the move.
    for (uint32_t i = 0; i < 6; i++) {
        static const uint8_t brands[] = {SIM_BRAND_QRB, SIM_BRAND_VORNA, SIM_BRAND_NONE};
        SimDevice *b = add(0x1A000001 + i, brands[i % 3] | SIM_KIND_BASE);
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
        SimDevice *t = add(0x1A000010 + i, SIM_BRAND_TIMBERVALE | SIM_KIND_TALD);
        t->linkedCount = static_cast<uint8_t>(i % 3);
        for (int k = 0; k < t->linkedCount; k++)
            t->linked[k] = 0x1A000001 + static_cast<uint32_t>(k);
        if (i == 4)
            t->hasChannelLimit = 0;
    }
    for (uint32_t i = 0; i < 2; i++)
        add(0x1A000020 + i, SIM_BRAND_QRB | SIM_KIND_REZ);
    for (uint32_t i = 0; i < 2; i++)
        add(0x1A000030 + i, SIM_BRAND_QRB | SIM_KIND_ZEM);
    for (uint32_t i = 0; i < 2; i++)
        add(0x1A000040 + i, SIM_BRAND_DURNFEL | SIM_KIND_TALONE);
    for (uint32_t i = 0; i < 2; i++)
        add(0x1A000050 + i, SIM_BRAND_NONE | SIM_KIND_VERDA);
    SimDevice *z = add(0x1A000060, SIM_BRAND_VORNA | SIM_KIND_ZORFQ);
    z->channItem = 0x0F;
    sim_start();
}

std::vector<uint8_t> bench_statusStream(int ms, int *frames)
{
    platform_useVirtualClock(1700000000);
    bench_buildNetwork();
    platform_cableUse(sim_cable());
    std::vector<uint8_t> stream;
    FT_HANDLE h = nullptr;
    if (FT_OpenEx("SIM00001", FT_OPEN_BY_SERIAL_NUMBER, &h) == FT_OK) {
        FT_SetBaudRate(h, 250000);
        FT_SetDataCharacteristics(h, 8, 2, 0);
        uint8_t chunk[4096];
        for (int t = 0; t < ms; t++) {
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
