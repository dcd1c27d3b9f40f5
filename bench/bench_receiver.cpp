// The receiver against the wire's maximum: a realistic stream of status packets through
// the receiver and the status decoder, and random bytes through the sync hunt.
#include <benchmark/benchmark.h>

#include "bench/bench_core.h"
#include "bench/bench_figures.h"
#include "bench/bench_stream.h"
#include "devices/devices.h"
#include "link/packet_parser.h"

namespace {

int statusFrames = 0;

const std::vector<uint8_t> &statusStream()
{
    static const std::vector<uint8_t> s = bench_statusStream(3000, &statusFrames);
    return s;
}

int devicesKnown()
{
    const Device *d = getDevicesArray();
    int n = 0;
    while (n < DEV_MAX && d[n].uid)
        n++;
    return n;
}

// Feeds the stream of `devices` devices over and over; every device stays in the table as
// on a busy network.
void receiveStatus(benchmark::State &state, const std::vector<uint8_t> &s, int devices, int frames)
{
    dev_reset();
    packet_parserReset();
    {
        BenchQuiet quiet; // the first round logs the new devices
        packet_receive(s.data(), static_cast<int>(s.size()));
    }
    if (devicesKnown() != devices) {
        state.SkipWithError("the stream does not fill the device table");
        return;
    }
    BenchQuiet quiet;
    for (auto _ : state)
        packet_receive(s.data(), static_cast<int>(s.size()));
    // Every packet of a healthy stream is decoded without a word on the console.
    if (quiet.printed() || packet_parserReceived() != 0)
        state.SkipWithError("the receiver rejected part of the stream");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s.size()));
    state.counters["packets"] = frames;
    state.counters["stream_bytes"] = static_cast<double>(s.size());
}

void BM_ReceiverStatus(benchmark::State &state)
{
    receiveStatus(state, statusStream(), BENCH_DEVICES, statusFrames);
}
BENCHMARK(BM_ReceiverStatus);

// A full table: 256 devices, five of their status periods.
void BM_ReceiverStatus256(benchmark::State &state)
{
    static int frames = 0;
    static const std::vector<uint8_t> s =
        bench_statusStream(5 * BENCH_LARGE_PERIOD_MS, &frames, BENCH_LARGE_DEVICES);
    receiveStatus(state, s, BENCH_LARGE_DEVICES, frames);
}
BENCHMARK(BM_ReceiverStatus256);

void BM_ReceiverRandom(benchmark::State &state)
{
    static const std::vector<uint8_t> s = bench_randomStream(1 << 20);
    packet_parserReset();
    BenchQuiet quiet;
    for (auto _ : state)
        packet_receive(s.data(), static_cast<int>(s.size()));
    if (quiet.printed())
        state.SkipWithError("random bytes were taken for a frame");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s.size()));
}
BENCHMARK(BM_ReceiverRandom);

void throughputFigure(const char *number, const char *what, const char *bench, double goal)
{
    BenchResult r = bench_result(bench);
    if (!bench_ready(number, what, r))
        return;
    double rate = r.counter("bytes_per_second");
    bench_figure(number, what, bench_format("%.1f MB/s", rate / 1e6),
                 bench_format("%d B/s (wire max)", BENCH_WIRE_BYTES_PER_S),
                 rate / BENCH_WIRE_BYTES_PER_S, BENCH_AT_LEAST, goal, "%.0f");
}

} // namespace

void bench_receiverFigures()
{
    throughputFigure("1", "receiver + status decoder, 20 devices' status", "BM_ReceiverStatus", 10000);
    throughputFigure("1b", "receiver + status decoder, 256 devices' status", "BM_ReceiverStatus256",
                     10000);
    throughputFigure("2", "receiver on random bytes (sync hunting)", "BM_ReceiverRandom", 1000);
}
