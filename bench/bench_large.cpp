// A full device table of 256 records: one reader pass's share of the stream of a
// 256-device rig, the find-or-add lookups that
// every status item makes, and the lost counting the tick does for every record.
#include <benchmark/benchmark.h>

#include "bench/bench_core.h"
#include "bench/bench_figures.h"
#include "bench/bench_stream.h"
#include "devices/devices.h"
#include "link/packet_parser.h"

namespace {

const int READER_MS = 14;
const double READER_PERIOD_S = 0.014;
int largeFrames = 0;

// Four seconds of the large rig: every device has reported at least twice.
const std::vector<uint8_t> &largeStream()
{
    static const std::vector<uint8_t> s =
        bench_statusStream(4 * BENCH_LARGE_PERIOD_MS, &largeFrames, BENCH_LARGE_DEVICES);
    return s;
}

// The table filled from the stream; false (the benchmark skipped) unless it holds all 256.
bool fillTable(benchmark::State &state)
{
    const std::vector<uint8_t> &s = largeStream();
    dev_reset();
    packet_parserReset();
    {
        BenchQuiet quiet; // the new devices are logged
        packet_receive(s.data(), static_cast<int>(s.size()));
    }
    if (dev_count() != BENCH_LARGE_DEVICES || dev_refusedCount() != 0) {
        state.SkipWithError("the stream does not fill the device table");
        return false;
    }
    return true;
}

// What one reader pass hands the receiver on the busy line of the large rig: 14 ms of it.
void BM_ReaderSlice256(benchmark::State &state)
{
    if (!fillTable(state))
        return;
    static const std::vector<std::vector<uint8_t>> slices = bench_slices(largeStream(), READER_MS);
    size_t next = 0;
    BenchQuiet quiet;
    for (auto _ : state) {
        const std::vector<uint8_t> &slice = slices[next];
        packet_receive(slice.data(), static_cast<int>(slice.size()));
        next = (next + 1) % slices.size();
    }
    if (quiet.printed())
        state.SkipWithError("the receiver rejected part of the stream");
}
BENCHMARK(BM_ReaderSlice256);

// Find-or-add of a present UID with `count` records in the table, every record in turn.
void findOrAdd(benchmark::State &state, int count)
{
    dev_reset();
    {
        BenchQuiet quiet;
        for (int i = 0; i < count; i++)
            findDevUID(0x1A000000u + static_cast<uint32_t>(i) * 7);
    }
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(dev_findOrAdd(0x1A000000u + static_cast<uint32_t>(i) * 7));
        i = i + 1 == count ? 0 : i + 1;
    }
    if (dev_count() != count)
        state.SkipWithError("a lookup added a record");
}

void BM_FindOrAdd20(benchmark::State &state)
{
    findOrAdd(state, 20);
}
BENCHMARK(BM_FindOrAdd20);

void BM_FindOrAdd256(benchmark::State &state)
{
    findOrAdd(state, BENCH_LARGE_DEVICES);
}
BENCHMARK(BM_FindOrAdd256);

// The lost counting of one tick: dev_isLost for every record of a full table.
void BM_LostCount256(benchmark::State &state)
{
    if (!fillTable(state))
        return;
    Device *table = getDevicesArray();
    for (auto _ : state) {
        for (int i = 0; i < BENCH_LARGE_DEVICES; i++) {
            benchmark::DoNotOptimize(dev_isLost(table[i].uid));
            table[i].lostCount = 0; // heard again, as on a live network
        }
    }
}
BENCHMARK(BM_LostCount256)->Unit(benchmark::kMicrosecond);

} // namespace

void bench_largeFigures()
{
    BenchResult r = bench_result("BM_ReaderSlice256");
    if (bench_ready("3c", "reader pass's decoding, 256 devices in the table", r))
        bench_figure("3c", "reader pass's decoding, 256 devices in the table",
                     bench_format("%.2f us (14 ms of the 256-device line)", r.realSeconds * 1e6),
                     "14 ms period", r.realSeconds / READER_PERIOD_S * 100, BENCH_AT_MOST, 1,
                     "%.3g %%");
    BenchResult small = bench_result("BM_FindOrAdd20");
    r = bench_result("BM_FindOrAdd256");
    if (bench_ready("3d", "find-or-add, 256 records against 20", r) &&
        bench_ready("3d", "find-or-add, 256 records against 20", small))
        bench_figure("3d", "find-or-add, 256 records against 20",
                     bench_format("%.1f ns", r.realSeconds * 1e9),
                     bench_format("%.1f ns (20 records)", small.realSeconds * 1e9),
                     r.realSeconds / small.realSeconds, BENCH_REPORT, 0, "%.2f");
    r = bench_result("BM_LostCount256");
    if (bench_ready("4d", "lost counting of a tick, 256 devices", r))
        bench_figure("4d", "lost counting of a tick, 256 devices",
                     bench_format("%.2f us", r.realSeconds * 1e6), "50 ms period",
                     r.realSeconds / 0.050 * 100, BENCH_REPORT, 0, "%.3g %%");
}
