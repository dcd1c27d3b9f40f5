// A simulator scenario file through the scenario loader; a network it accepts is then
// run for a few virtual milliseconds with the tool listening on its cable, so that what
// the file configures also goes through the devices' status encoding and the tool's
// decoder.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/timer.h"
#include "cable/ftdi.h"
#include "cable/reader.h"
#include "fuzz/fuzz_support.h"
#include "platform/cable_backend.h"
#include "platform/counter.h"
#include "sim/sim.h"

namespace {

std::string path;

bool terminated(const char *text, size_t size)
{
    return memchr(text, 0, size) != nullptr;
}

// What a loaded network must respect whatever the file said.
void checkNetwork()
{
    const int n = sim_deviceCount();
    if (n < 0 || n > SIM_MAX_DEVICES)
        __builtin_trap();
    const SimNetwork *net = sim_network();
    if (net->cables < 1 || net->cables > SIM_MAX_CABLES)
        __builtin_trap();
    for (int i = 0; i < n; i++) {
        const SimDevice *d = sim_deviceAt(i);
        if (d->uid == 0 || d->uid == 0xFFFFFFFFu || d->channCount > SIM_MAX_CHANNELS ||
            d->linkedCount > SIM_MAX_LINKS || d->fwSize > SIM_IMAGE_MAX ||
            !terminated(d->name, sizeof d->name) || !terminated(d->target, sizeof d->target))
            __builtin_trap();
        for (int k = 0; k < i; k++)
            if (sim_deviceAt(k)->uid == d->uid)
                __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzsupport::silenceConsole();
    platform_useVirtualClock(1700000000);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!platform_clockIsVirtual())
        platform_useVirtualClock(1700000000);
    if (!fuzzsupport::inputAsFile(".ini", data, size, &path))
        return 0;

    closeDevice();
    ftdi_reset();
    reader_reset();
    fuzzsupport::resetReceivingSide();
    sim_reset();
    platform_cableUse(sim_cable());
    if (fuzzsupport::withoutStderr([] { return sim_load(path.c_str()); }) != 0) {
        if (sim_deviceCount() != 0)
            __builtin_trap(); // a refused file leaves the network as it was: empty
        return 0;
    }
    checkNetwork();
    if (openDevice(0) != 0)
        return 0;
    for (int ms = 0; ms < 30; ms++) {
        cableReader();
        wait_us(1000);
    }
    fuzzsupport::checkTable();
    closeDevice();
    return 0;
}
