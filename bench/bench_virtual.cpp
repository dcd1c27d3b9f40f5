// Pacing in virtual time on the simulated network: the firmware update's reader passes per
// 64-byte frame, and identify to a device that answers at once against one window of polls.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "firmware/fw_state.h"
#include "app/message.h"
#include "app/state_reset.h"
#include "platform/timer.h"
#include "bench/bench_core.h"
#include "bench/bench_figures.h"
#include "bench/bench_stream.h"
#include "cable/ftdi.h"
#include "cable/reader.h"
#include "commands/app_identify.h"
#include "devices/devices.h"
#include "firmware/fileSenderAutomat.h"
#include "firmware/fsen_automat.h"
#include "firmware/fw_load.h"
#include "link/packet_parser.h"
#include "platform/backend_none.h"
#include "platform/cable_backend.h"
#include "platform/counter.h"
#include "sim/sim.h"

namespace {

// The UID of the only device on the network, given to it by toolOnOneDevice; both the firmware
// update and identify address it.
const uint32_t TARGET = 0x1A000001;
// One reader period of 14 ms in nanoseconds: pass() paces on it, and figure 5b turns passes into
// seconds with it.
const int64_t PASS_NS = 14000000;
const int FRAME_BYTES = 64;
const int IMAGE_BYTES = 65536;
// The reference of figure 6: the identify time is divided by 55 ms, so with the goal of at most
// 1.05 it may take up to 57.75 ms.
const int IDENTIFY_WINDOW_POLLS = 55;

// The tool's side on a fresh network of one motor controller, on the virtual clock.
bool toolOnOneDevice(uint32_t answerDelayUs, uint32_t periodMs)
{
    // The clock turns virtual before the network starts, so the device's reports and answers are
    // timed on the clock that pass() and wait_us advance.
    platform_useVirtualClock(1700000000);
    sim_reset();
    sim_network()->answerDelayUs = answerDelayUs;
    SimDevice d;
    sim_defaultDevice(&d, TARGET, SIM_BRAND_QRB | SIM_KIND_BASE);
    // The device's status period: 0 for the firmware update, 60000 for identify, where the device
    // reports and then stays quiet for a minute.
    d.periodMs = periodMs;
    sim_addDevice(&d);
    sim_start();
    platform_cableUse(sim_cable());
    state_resetAll();
    // selected_dev is set to all ones here; the firmware benchmark selects TARGET only after its
    // first pass.
    selected_dev = 0xFFFFFFFFu;
    // True only when openDevice returns exactly 0.
    return openDevice(0) == 0;
}

void toolDone()
{
    // Undoes toolOnOneDevice, ending on no cable and the real clock so that later benchmarks in
    // the same process start from there.
    closeDevice();
    state_resetAll();
    selected_dev = 0xFFFFFFFFu;
    sim_reset();
    platform_cableUse(platform_noCableBackend("none"));
    platform_useRealClock();
}

// One reader pass; the next one starts 14 ms after this one started.
void pass()
{
    // The deadline is taken before the pass, so the virtual time the pass itself spends counts
    // toward the 14 ms: a pass that moves the clock 3 ms is followed by an 11 ms advance, and one
    // that runs past the deadline by none.
    int64_t next = platform_nowNs() + PASS_NS;
    cableReader();
    int64_t now = platform_nowNs();
    if (now < next)
        platform_advanceNs(next - now);
}

// Returns an empty path on failure; `dir` is set as soon as the directory exists, so the caller
// removes it even when the file could not be written.
std::string writeImage(std::string *dir)
{
    char pattern[] = "/tmp/torvane-bench-XXXXXX";
    if (!mkdtemp(pattern))
        return "";
    *dir = pattern;
    std::string path = *dir + "/base.fwb";
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return "";
    // A text header, then IMAGE_BYTES bytes of which fputc keeps the low byte of each value.
    fputs("Torvane benchmark image\nTarget: BASE\nDATA:\n", f);
    for (int i = 0; i < IMAGE_BYTES; i++)
        fputc((i * 31) ^ (i >> 8), f);
    fclose(f);
    return path;
}

// A healthy update by UID: passes from the first send of frame 0 to the first send of the
// frame past the image (the one the bootloader answers with "END").
void BM_FirmwarePacing(benchmark::State &state)
{
    std::string dir;
    const std::string path = writeImage(&dir);
    // 65536 / 64 = 1024 frames, numbered 0 to 1023; number 1024 is the frame past the image.
    const int frames = IMAGE_BYTES / FRAME_BYTES;
    double perFrame = 0, resends = 0, totalPasses = 0;
    bool ok = true;
    for (auto _ : state) {
        BenchQuiet quiet; // a line per frame
        if (path.empty() || !toolOnOneDevice(0, 0)) {
            ok = false;
            break;
        }
        pass();
        selected_dev = TARGET;
        ok = fw_load(path.c_str()) == 1;
        long passes = 0, first = -1, last = -1, sends = 0;
        // Loops while thrTrans is nonzero, capped at 200000 passes (2800 s of virtual time) so
        // that a stalled update still ends.
        while (ok && thrTrans && passes < 200000) {
            pass();
            passes++;
            // A send is counted on each pass where status is STEP_DATA and pauseData equals
            // FSEN_DATA_PAUSE; the frame number is read from dmx_packet, low byte first.
            if (status == STEP_DATA && pauseData == FSEN_DATA_PAUSE) {
                int number = dmx_packet[DMX_OFS_NUMBER] | dmx_packet[DMX_OFS_NUMBER + 1] << 8;
                sends++;
                if (number == 0 && first < 0)
                    first = passes;
                if (number == frames && last < 0)
                    last = passes;
            }
        }
        uint32_t length = 0;
        sim_deviceImage(TARGET, &length);
        // The run counts only with an info message, both marks seen in order, and the simulated
        // device holding all 65536 bytes.
        ok = ok && msgType == MSG_INFO && first >= 0 && last > first && length == IMAGE_BYTES;
        // Example: 2048 passes between the first send of frame 0 and the first send of frame 1024
        // give 2048 / 1024 = 2.0, the reference of figure 5.
        perFrame = static_cast<double>(last - first) / frames;
        // Sends beyond the 1025 expected, one for each of frames 0 to 1024.
        resends = static_cast<double>(sends - (frames + 1));
        totalPasses = static_cast<double>(passes);
        toolDone();
    }
    if (!dir.empty())
        std::system(("rm -rf '" + dir + "'").c_str());
    if (!ok)
        state.SkipWithError("the update did not complete");
    state.counters["passes_per_frame"] = perFrame;
    state.counters["resends"] = resends;
    state.counters["passes"] = totalPasses;
}
// A single run: the figures come from the counters in virtual time, not from the timed real time.
BENCHMARK(BM_FirmwarePacing)->Iterations(1)->Repetitions(1);

// Identify once the device's first status has gone by, so the line is quiet.
void BM_IdentifyAtOnce(benchmark::State &state)
{
    double elapsedMs = 0;
    bool ok = true;
    for (auto _ : state) {
        BenchQuiet quiet;
        if (!toolOnOneDevice(0, 60000)) {
            ok = false;
            break;
        }
        // Up to 60000 passes 1 ms apart until the device's first status has put it in the table,
        // then ten more so the line is quiet.
        for (int i = 0; i < 60000 && !getDevUID(TARGET); i++) {
            cableReader();
            wait_us(1000);
        }
        for (int i = 0; i < 10; i++) {
            cableReader();
            wait_us(1000);
        }
        int64_t start = platform_nowNs();
        ok = app_identify(TARGET) == 1 && sim_device(TARGET)->identified == 1;
        elapsedMs = static_cast<double>(platform_nowNs() - start) / 1e6;
        toolDone();
    }
    if (!ok)
        state.SkipWithError("identify failed");
    state.counters["virtual_ms"] = elapsedMs;
}
BENCHMARK(BM_IdentifyAtOnce)->Iterations(1)->Repetitions(1);

} // namespace

void bench_virtualFigures()
{
    BenchResult fw = bench_result("BM_FirmwarePacing");
    if (bench_ready("5", "firmware update: reader passes per 64-byte frame", fw)) {
        double ppf = fw.counter("passes_per_frame");
        // 64 bytes over the time ppf passes take; at 2 passes a frame 64 / 0.028 s is about 2286
        // B/s, some 2.23 KiB/s.
        double bytesPerS = FRAME_BYTES / (ppf * PASS_NS / 1e9);
        bench_figure("5", "firmware update: reader passes per 64-byte frame",
                     bench_format("%.2f passes/frame, %.0f resends", ppf, fw.counter("resends")),
                     "2 passes/frame", ppf / 2, BENCH_EXACTLY, 1, "%.2f");
        bench_figure("5b", "firmware update rate at 14 ms a pass",
                     bench_format("%.2f KiB/s (64 KiB in %.1f s)", bytesPerS / 1024,
                                  fw.counter("passes") * PASS_NS / 1e9),
                     bench_format("%.2f KiB/s (line max)", BENCH_WIRE_BYTES_PER_S / 1024.0),
                     bytesPerS / BENCH_WIRE_BYTES_PER_S, BENCH_REPORT, 0, "%.3f");
    }
    BenchResult id = bench_result("BM_IdentifyAtOnce");
    if (bench_ready("6", "identify, device answers at once (virtual time)", id)) {
        double ms = id.counter("virtual_ms");
        bench_figure("6", "identify, device answers at once (virtual time)",
                     bench_format("%.2f ms", ms), "55 polls of 1 ms", ms / IDENTIFY_WINDOW_POLLS,
                     BENCH_AT_MOST, 1.05, "%.3f");
    }
}
