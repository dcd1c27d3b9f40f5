// The main window's 50 ms tick with 20 devices on a realized window (run under Xvfb):
// the tick itself, and the tick together with the layout and drawing it causes.
#include <benchmark/benchmark.h>

#include <cstring>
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

const int TICK_MS = 50;
const double TICK_S = 0.050;

// Everything the main loop has to do now: layout, drawing, X events.
void drain()
{
    while (gtk_events_pending())
        gtk_main_iteration_do(FALSE);
    gdk_window_process_all_updates();
}

void countRow(long *changed)
{
    (*changed)++;
}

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
void ticks(benchmark::State &state, bool drawn)
{
    static const std::vector<uint8_t> stream = bench_statusStream(6000, nullptr);
    static const std::vector<std::vector<uint8_t>> slices = bench_slices(stream, TICK_MS);
    BenchQuiet quiet;
    settings_applyDefaults(&cfg);
    state_resetAll();
    mainWin_build();
    mainWin_applySettings();
    list_remove_all();
    drain();
    size_t next = 0;
    auto feed = [&]() {
        const std::vector<uint8_t> &s = slices[next];
        packet_receive(s.data(), static_cast<int>(s.size()));
        next = (next + 1) % slices.size();
    };
    // One second of traffic: every device has reported.
    for (int i = 0; i < 1000 / TICK_MS; i++) {
        feed();
        progress();
        drain();
    }
    long settled = quiet.printed();
    long changed = 0;
    gulong counting = g_signal_connect_swapped(gtk_tree_view_get_model(GTK_TREE_VIEW(deviceList)),
                                               "row-changed", G_CALLBACK(countRow), &changed);
    for (auto _ : state) {
        state.PauseTiming();
        feed();
        state.ResumeTiming();
        progress();
        if (drawn)
            drain();
    }
    g_signal_handler_disconnect(gtk_tree_view_get_model(GTK_TREE_VIEW(deviceList)), counting);
    state.counters["rows_changed_per_tick"] =
        static_cast<double>(changed) / static_cast<double>(state.iterations());
    drain();
    bool lost = false;
    if (rowsShowing(&lost) != BENCH_DEVICES || lost)
        state.SkipWithError("the list does not show 20 live devices");
    else if (quiet.printed() != settled)
        state.SkipWithError("the tick or the stream printed");
}

void BM_WindowTickDrawn(benchmark::State &state)
{
    ticks(state, true);
}
BENCHMARK(BM_WindowTickDrawn)->Unit(benchmark::kMicrosecond);

void BM_WindowTick(benchmark::State &state)
{
    ticks(state, false);
}
BENCHMARK(BM_WindowTick)->Unit(benchmark::kMicrosecond);

void tickFigure(const char *number, const char *what, const char *bench, BenchGoal kind)
{
    BenchResult r = bench_result(bench);
    if (!bench_ready(number, what, r))
        return;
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
    tickFigure("4b", "50 ms tick alone (progress)", "BM_WindowTick", BENCH_REPORT);
}

} // namespace

int main(int argc, char **argv)
{
    gtk_init(&argc, &argv);
    return bench_main(argc, argv, figures);
}
