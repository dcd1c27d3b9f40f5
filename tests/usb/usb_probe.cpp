// Measures the cable path inside the USB test guest: reader passes at the 14 ms pace, what
// an idle pass asks of the USB bus, and an identify round trip. Prints one line of
// figures for the host to record; the checks themselves are made by torvane-cli.
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "app/state_reset.h"
#include "cable/ftdi.h"
#include "cable/reader.h"
#include "commands/app_identify.h"
#include "platform/backend_ftdi.h"
#include "platform/cable_backend.h"
#include "platform/counter.h"

namespace {

constexpr int64_t RUN_NS = 6000000000;
constexpr useconds_t PERIOD_US = 14000;

double ms(int64_t ns)
{
    return static_cast<double>(ns) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: torvane-usb-probe UID\n");
        return 2;
    }
    const uint32_t uid = static_cast<uint32_t>(strtoul(argv[1], nullptr, 16));
    if (platform_cableSelect(getenv("TORVANE_CABLE")) != 0)
        return 2;
    state_resetAll();
    if (openDevice(0) != 0) {
        fprintf(stderr, "probe: no cable\n");
        return 1;
    }
    int passes = 0, idlePasses = 0;
    int64_t sum = 0, worst = 0;
    unsigned long idleControls = 0, idleSubmits = 0, idleWrites = 0, strings = 0;
    const int64_t start = platform_nowNs();
    while (platform_nowNs() - start < RUN_NS) {
        const FtdiBusCounts before = ftdiusb_busCounts();
        const int64_t a = platform_nowNs();
        // The pass as the reader runs it, split so an idle one can be told apart.
        const int state = chceckOpenedDevice();
        const int got = state >= 0 ? receiveData() : -1;
        const int64_t d = platform_nowNs() - a;
        const FtdiBusCounts after = ftdiusb_busCounts();
        sum += d;
        worst = d > worst ? d : worst;
        passes++;
        strings += after.stringReads - before.stringReads;
        if (got == 0) {
            idlePasses++;
            idleControls += after.controls - before.controls;
            idleSubmits += after.readSubmits - before.readSubmits;
            idleWrites += after.bulkWrites - before.bulkWrites;
        }
        usleep(PERIOD_US);
    }
    const double mean = ms(sum) / passes;
    printf("PROBE passes=%d mean_pass_ms=%.3f worst_pass_ms=%.3f share_of_period=%.1f%% "
           "idle_passes=%d controls_per_idle_pass=%.3f reads_per_idle_pass=%.3f "
           "writes_per_idle_pass=%.3f string_reads=%lu overruns=%lu\n",
           passes, mean, ms(worst), 100.0 * mean / 14.0, idlePasses,
           idlePasses ? static_cast<double>(idleControls) / idlePasses : 0.0,
           idlePasses ? static_cast<double>(idleSubmits) / idlePasses : 0.0,
           idlePasses ? static_cast<double>(idleWrites) / idlePasses : 0.0, strings,
           ftdiusb_busCounts().overruns);
    // The answer comes 1.5 ms after the request has crossed the line: what is left of the
    // round trip is the way there and back through the USB stack.
    const int64_t a = platform_nowNs();
    const int result = app_identify(uid);
    printf("PROBE identify=%d round_trip_ms=%.3f\n", result, ms(platform_nowNs() - a));
    closeDevice();
    return result == 1 ? 0 : 1;
}
