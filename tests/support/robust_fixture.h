// The tool on the simulated network for the fault scenarios: reader passes every 14 ms and
// the device list's 50 ms tick in virtual time, the console sent to /dev/null while the
// network runs (a long run logs megabytes of checksum errors), and the heap in use.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <malloc.h>
#include <string>
#include <unistd.h>

#include "firmware/fw_state.h"
#include "app/message.h"
#include "app/state_reset.h"
#include "app/window_logic.h"
#include "cable/ftdi.h"
#include "cable/reader.h"
#include "devices/devices.h"
#include "firmware/fileSenderAutomat.h"
#include "firmware/fsen_automat.h"
#include "firmware/fw_load.h"
#include "fuzz/fuzz_support.h"
#include "link/packet_parser.h"
#include "platform/counter.h"
#include "sim/sim.h"
#include "tests/support/sim_tool.h"

#if defined(__SANITIZE_ADDRESS__)
#define ROBUST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ROBUST_ASAN 1
#endif
#endif
#ifdef ROBUST_ASAN
// From the sanitizer runtime; GCC's packages ship the runtime without this header.
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#endif

namespace robust {

constexpr int64_t MS = 1000000;
constexpr int64_t READER_NS = 14 * MS;
constexpr int64_t TICK_NS = 50 * MS;

// Bytes the process has allocated and not freed.
inline size_t heapInUse()
{
#ifdef ROBUST_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
#endif
}

// Standard output goes to /dev/null while it lives (gtest's own report comes after).
class QuietConsole {
public:
    QuietConsole()
    {
        fflush(stdout);
        saved = dup(1);
        int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, 1);
        close(devNull);
    }
    ~QuietConsole()
    {
        fflush(stdout);
        dup2(saved, 1);
        close(saved);
    }

private:
    int saved;
};

class ToolOnSim : public simtest::SimTest {
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        state_resetAll();
        nextReader = nextTick = platform_nowNs();
    }
    void TearDown() override
    {
        {
            QuietConsole quiet;
            if (ftdi_isOpen())
                closeDevice();
        }
        state_resetAll();
        SimTest::TearDown();
    }
    // Starts the network and opens its cable as start-up does.
    void startTool()
    {
        startNs = platform_nowNs();
        sim_start();
        QuietConsole quiet;
        ASSERT_EQ(openDevice(0), 0);
        nextReader = nextTick = platform_nowNs();
    }
    // The device list's tick: every row rebuilt, one lost count per listed device.
    void tick()
    {
        char row[ROW_TEXT_SIZE];
        for (int i = 0; window_tickRow(i, row, sizeof row); i++) {
        }
    }
    // Runs the two timers for `ns` of virtual time; `afterTick` after every tick.
    template <typename F> void run(int64_t ns, F afterTick)
    {
        const int64_t end = platform_nowNs() + ns;
        while (true) {
            const int64_t next = nextReader < nextTick ? nextReader : nextTick;
            if (next > end)
                break;
            if (next > platform_nowNs())
                platform_advanceNs(next - platform_nowNs());
            if (next == nextReader) {
                cableReader();
                nextReader += READER_NS;
            } else {
                tick();
                nextTick += TICK_NS;
                afterTick();
            }
        }
        if (end > platform_nowNs())
            platform_advanceNs(end - platform_nowNs());
    }
    void run(int64_t ns)
    {
        run(ns, [] {});
    }
    // Reader passes only (a command or an update in progress: the tick does not run).
    void passes(int64_t ns)
    {
        const int64_t end = platform_nowNs() + ns;
        while (platform_nowNs() < end) {
            const int64_t next = platform_nowNs() + READER_NS;
            cableReader();
            if (platform_nowNs() < next)
                platform_advanceNs(next - platform_nowNs());
        }
        nextReader = nextTick = platform_nowNs();
    }
    static int listed()
    {
        int n = 0;
        while (n < DEV_MAX && getDevicesArray()[n].uid != 0)
            n++;
        return n;
    }
    // Milliseconds since sim_start, for the timed faults.
    int64_t simMs() const { return (platform_nowNs() - startNs) / MS; }

    int64_t nextReader = 0, nextTick = 0, startNs = 0;
};

} // namespace robust
