// One cable reader pass with nothing queued, against its 14 ms period: on the simulated
// cable of the demo (an empty network) and on a serial port (a pseudo-terminal, through
// the same system calls as a USB serial port).
#include <benchmark/benchmark.h>

#include <pty.h>
#include <unistd.h>

#include "app/state_reset.h"
#include "bench/bench_core.h"
#include "bench/bench_figures.h"
#include "cable/ftdi.h"
#include "cable/reader.h"
#include "link/packet_parser.h"
#include "platform/backend_none.h"
#include "platform/cable_backend.h"
#include "platform/counter.h"
#include "sim/sim.h"

namespace {

const double READER_PERIOD_S = 0.014;

// Passes on the open cable of `backend`; the first one (it reports the cable) untimed.
void passes(benchmark::State &state, const CableBackend *backend)
{
    platform_cableUse(backend);
    state_resetAll();
    bool opened;
    {
        BenchQuiet quiet;
        opened = openDevice(0) >= 0;
        cableReader();
    }
    if (!opened) {
        state.SkipWithError("the cable does not open");
        return;
    }
    BenchQuiet quiet;
    for (auto _ : state)
        cableReader();
    // An idle pass keeps the cable and says nothing.
    if (quiet.printed() || cables != 0)
        state.SkipWithError("the pass lost the cable");
    closeDevice();
    ftdi_reset();
    reader_reset();
    platform_cableUse(platform_noCableBackend("none"));
}

void BM_ReaderPassSim(benchmark::State &state)
{
    platform_useRealClock();
    sim_reset();
    sim_start();
    passes(state, sim_cable());
    sim_reset();
}
BENCHMARK(BM_ReaderPassSim);

void BM_ReaderPassTty(benchmark::State &state)
{
    int master = -1, slave = -1;
    char name[256];
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    const CableBackend *tty = tty_backend(name);
    if (tty)
        passes(state, tty);
    else
        state.SkipWithError("the serial port backend refused the pseudo-terminal");
    close(slave);
    close(master);
}
BENCHMARK(BM_ReaderPassTty);

void passFigure(const char *number, const char *what, const char *bench)
{
    BenchResult r = bench_result(bench);
    if (!bench_ready(number, what, r))
        return;
    bench_figure(number, what, bench_format("%.2f us", r.realSeconds * 1e6), "14 ms period",
                 r.realSeconds / READER_PERIOD_S * 100, BENCH_AT_MOST, 1, "%.3g %%");
}

} // namespace

void bench_readerFigures()
{
    passFigure("3", "reader pass, nothing queued (simulated cable)", "BM_ReaderPassSim");
    passFigure("3b", "reader pass, nothing queued (serial port)", "BM_ReaderPassTty");
}
