// The main window's 50 ms tick with 20 and with 256 devices on a realized window (run
// under Xvfb): the tick itself, and the tick together with the layout and drawing it
// causes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <gtk/gtk.h>

#include "firmware/fw_state.h"
#include "app/message.h"
#include "app/settings.h"
#include "app/state_reset.h"
#include "app/window_logic.h"
#include "bench/bench_figures.h"
#include "bench/bench_stream.h"
#include "devices/devices.h"
#include "gui/mainWin.h"
#include "link/packet_parser.h"

namespace {

// The tick period; the feed between ticks is cut into slices of this many milliseconds, 22727 * 50
// / 1000 = 1136 bytes each.
const int TICK_MS = 50;
// The period in seconds, which figures divide the measured tick by.
const double TICK_S = 0.050;

// Everything the main loop has to do now: layout, drawing, X events.
void drain()
{
    // Runs main-loop iterations until none are pending, then forces pending window updates out, so
    // layout and drawing happen inside the call.
    while (gtk_events_pending())
        gtk_main_iteration_do(FALSE);
    gdk_window_process_all_updates();
}

// Connected swapped, so the data pointer arrives as its only argument; it counts row-changed
// signals.
void countRow(long *changed)
{
    (*changed)++;
}

// Walks every row of the device list's model, reading column 1 as text; `lost` becomes true when
// any row contains "Dev. LOST".
int rowsShowing(bool *lost)
{
    GtkTreeModel *model = gtk_tree_view_get_model(GTK_TREE_VIEW(deviceList));
    GtkTreeIter iter;
    int n = 0;
    *lost = false;
    for (bool ok = gtk_tree_model_get_iter_first(model, &iter); ok;
         ok = gtk_tree_model_iter_next(model, &iter)) {
        gchar *text = nullptr;
        gtk_tree_model_get(model, &iter, 1, &text, -1);
        if (text && strstr(text, "Dev. LOST"))
            *lost = true;
        g_free(text);
        n++;
    }
    return n;
}

// Between two ticks the receiver takes what the wire brought in 50 ms (untimed), so the
// devices stay alive and their rows change as on a busy network.
void ticks(benchmark::State &state, bool drawn, int devices)
{
    // Some seconds of traffic, fed round and round; every device reports at least twice.
    static const std::vector<uint8_t> small = bench_statusStream(6000, nullptr);
    static const std::vector<uint8_t> large =
        bench_statusStream(6 * BENCH_LARGE_PERIOD_MS, nullptr, BENCH_LARGE_DEVICES);
    static const std::vector<std::vector<uint8_t>> smallSlices = bench_slices(small, TICK_MS);
    static const std::vector<std::vector<uint8_t>> largeSlices = bench_slices(large, TICK_MS);
    const std::vector<std::vector<uint8_t>> &slices =
        devices == BENCH_DEVICES ? smallSlices : largeSlices;
    // One guard for the whole run: its printed count after the warm-up is compared with the count
    // at the end.
    BenchQuiet quiet;
    settings_applyDefaults(&cfg);
    state_resetAll();
    mainWin_build();
    mainWin_applySettings();
    // The list starts empty before the warm-up, so every row that shows afterwards comes from the
    // stream.
    list_remove_all();
    drain();
    size_t next = 0;
    auto feed = [&]() {
        const std::vector<uint8_t> &s = slices[next];
        packet_receive(s.data(), static_cast<int>(s.size()));
        next = (next + 1) % slices.size();
    };
    // Two periods of traffic: every device has reported.
    const int periodMs = devices == BENCH_DEVICES ? 200 : BENCH_LARGE_PERIOD_MS;
    // Warm-up ticks, max(1000, 2 * period) / 50: with 20 devices 1000 / 50 = 20 ticks, with 256
    // devices 2500 / 50 = 50 ticks.
    for (int i = 0; i < std::max(1000, 2 * periodMs) / TICK_MS; i++) {
        feed();
        progress();
        drain();
    }
    // The new devices are logged during the warm-up; the timed loop may add no output beyond this
    // count.
    long settled = quiet.printed();
    long changed = 0;
    // Counts the model's row changes during the timed loop only, and is disconnected right after
    // it.
    gulong counting = g_signal_connect_swapped(gtk_tree_view_get_model(GTK_TREE_VIEW(deviceList)),
                                               "row-changed", G_CALLBACK(countRow), &changed);
    for (auto _ : state) {
        // Feeding the receiver is left out of the timing, so only progress and, when drawn, the
        // drain are measured.
        state.PauseTiming();
        feed();
        state.ResumeTiming();
        progress();
        if (drawn)
            drain();
    }
    g_signal_handler_disconnect(gtk_tree_view_get_model(GTK_TREE_VIEW(deviceList)), counting);
    // Changed rows averaged over the timed ticks.
    state.counters["rows_changed_per_tick"] =
        static_cast<double>(changed) / static_cast<double>(state.iterations());
    drain();
    bool lost = false;
    const int shown = rowsShowing(&lost);
    // Every device must have exactly one row, none lost; only then is any extra console output
    // checked.
    if (shown != devices || lost) {
        // Static so the message string outlives this call.
        static std::string why;
        why = bench_format("the list shows %d rows for %d devices%s", shown, devices,
                           lost ? ", some lost" : "");
        state.SkipWithError(why.c_str());
    }
    else if (quiet.printed() != settled)
        state.SkipWithError("the tick or the stream printed");
}

void BM_WindowTickDrawn(benchmark::State &state)
{
    ticks(state, true, BENCH_DEVICES);
}
BENCHMARK(BM_WindowTickDrawn)->Unit(benchmark::kMicrosecond);

void BM_WindowTick(benchmark::State &state)
{
    ticks(state, false, BENCH_DEVICES);
}
BENCHMARK(BM_WindowTick)->Unit(benchmark::kMicrosecond);

void BM_WindowTickDrawn256(benchmark::State &state)
{
    ticks(state, true, BENCH_LARGE_DEVICES);
}
BENCHMARK(BM_WindowTickDrawn256)->Unit(benchmark::kMicrosecond);

void BM_WindowTick256(benchmark::State &state)
{
    ticks(state, false, BENCH_LARGE_DEVICES);
}
BENCHMARK(BM_WindowTick256)->Unit(benchmark::kMicrosecond);

void tickFigure(const char *number, const char *what, const char *bench, BenchGoal kind)
{
    BenchResult r = bench_result(bench);
    if (!bench_ready(number, what, r))
        return;
    // The tick as a percentage of 50 ms against a goal of 2: for example 600 us gives 1.2 %, and
    // an AT_MOST figure passes up to 1000 us.
    bench_figure(number, what,
                 bench_format("%.0f us (%.1f rows changed a tick)", r.realSeconds * 1e6,
                              r.counter("rows_changed_per_tick")),
                 "50 ms period",
                 r.realSeconds / TICK_S * 100, kind, 2, "%.3g %%");
}

void figures()
{
    tickFigure("4", "50 ms tick, 20 devices, with the drawing it causes", "BM_WindowTickDrawn",
               BENCH_AT_MOST);
    // A report figure: the goal of 2 is passed but only the percentage is shown.
    tickFigure("4b", "50 ms tick alone (progress)", "BM_WindowTick", BENCH_REPORT);
    tickFigure("4c", "50 ms tick, 256 devices, with the drawing it causes",
               "BM_WindowTickDrawn256", BENCH_AT_MOST);
    tickFigure("4e", "50 ms tick alone, 256 devices (progress)", "BM_WindowTick256",
               BENCH_REPORT);
}

} // namespace

int main(int argc, char **argv)
{
    // GTK is initialised before the benchmarks run, since each tick benchmark builds a realized
    // window; it may take its own options out of argv first.
    gtk_init(&argc, &argv);
    return bench_main(argc, argv, figures);
}
