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
#include "link/packet_structures.h"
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

// One identify request, timed from the moment the cable has sent it to the moment its
// answer has been read and decoded, polling every 100 us: ns, or -1 without an answer.
int64_t answerTime(uint32_t uid)
{
    uint8_t packet[PACKET_MAX_SIZE];
    const uint8_t payload[3] = {3, 0x20, 0};
    packet_fillHeader(packet, uid);
    packet_fillData(packet, payload, sizeof payload);
    app_identify_reset();
    if (cable_sendPacket(packet) < 0)
        return -1;
    const int64_t sent = platform_nowNs();
    while (platform_nowNs() - sent < 500000000) {
        receiveData();
        if (uidAnswIdentify == uid)
            return platform_nowNs() - sent;
        usleep(100);
    }
    return -1;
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
    // The simulated device answers 1.5 ms after the request has crossed its line; request
    // (with its break) and answer take about 3 ms on the wire. The rest of the time is the
    // way there and back through the USB stack and the host's socket.
    int answered = 0;
    int64_t best = -1, total = 0;
    for (int i = 0; i < 20; i++) {
        const int64_t t = answerTime(uid);
        if (t >= 0) {
            answered++;
            total += t;
            best = best < 0 || t < best ? t : best;
        }
        usleep(PERIOD_US);
    }
    printf("PROBE answers=%d/20 answer_mean_ms=%.3f answer_best_ms=%.3f "
           "one_way_estimate_ms=%.3f\n",
           answered, answered ? ms(total) / answered : 0.0, ms(best),
           answered ? (ms(total) / answered - 4.5) / 2 : 0.0);
    const int64_t a = platform_nowNs();
    const int result = app_identify(uid);
    printf("PROBE identify=%d round_trip_ms=%.3f\n", result, ms(platform_nowNs() - a));
    closeDevice();
    return result == 1 ? 0 : 1;
}
