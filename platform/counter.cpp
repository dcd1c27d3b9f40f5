/*
 * Keeps one process-wide clock that reads either CLOCK_MONOTONIC or, after
 * platform_useVirtualClock, a stored nanosecond count that only platform_advanceNs moves. The
 * counter reports that same value at a fixed 10^9 ticks per second, so busy-waits and time of day
 * follow whichever clock is in force.
 */
#include "platform/counter.h"

namespace {
bool virtualMode = false;
int64_t virtualNs = 0;
time_t virtualEpoch = 0;

int64_t monotonicNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}
} // namespace

int platform_counterFrequency(int64_t *ticksPerSecond)
{
    *ticksPerSecond = 1000000000LL;
    return 0;
}

int platform_counterNow(int64_t *ticks)
{
    *ticks = platform_nowNs();
    return 0;
}

int64_t platform_nowNs()
{
    return virtualMode ? virtualNs : monotonicNs();
}

time_t platform_timeOfDay()
{
    if (virtualMode)
        return virtualEpoch + static_cast<time_t>(virtualNs / 1000000000LL);
    return time(nullptr);
}

void platform_useVirtualClock(time_t startOfDay)
{
    virtualMode = true;
    virtualNs = 0;
    virtualEpoch = startOfDay;
}

void platform_useRealClock()
{
    virtualMode = false;
}

bool platform_clockIsVirtual()
{
    return virtualMode;
}

void platform_advanceNs(int64_t ns)
{
    if (ns > 0)
        virtualNs += ns;
}

void platform_busyWaitUs(int32_t us)
{
    int64_t freq = 0, start = 0, now = 0;
    platform_counterFrequency(&freq);
    platform_counterNow(&start);
    if (us <= 0)
        return;
    // At 1e9 ticks per second one microsecond is 1000 ticks, so 250 us gives 250000 ticks,
    // advanced as 250000 ns.
    const int64_t ticks = (freq / 1000000) * static_cast<int64_t>(us);
    if (platform_clockIsVirtual()) {
        // Virtual time: the wait ends at once and the clock moves by its length.
        platform_advanceNs(ticks * 1000000000LL / freq);
        return;
    }
    do {
        platform_counterNow(&now);
    } while (now - start < ticks);
}
