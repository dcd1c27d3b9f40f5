// High-resolution counter and time of day, with a virtual clock for tests.
//
// In real mode the counter is the monotonic clock at nanosecond resolution. In virtual
// mode time stands still until someone advances it: a busy-wait advances it by its own
// length and returns at once, so tests never spin on the wall clock.
#pragma once
#include <cstdint>
#include <ctime>

// Stand-ins for the high-resolution counter: 0 on success.
int platform_counterFrequency(int64_t *ticksPerSecond);
int platform_counterNow(int64_t *ticks);

// Nanoseconds since an arbitrary origin, from whichever clock is in force.
int64_t platform_nowNs();

// Time of day (seconds since the epoch), from whichever clock is in force.
time_t platform_timeOfDay();

// Switches the process to the virtual clock, starting at the given time of day.
void platform_useVirtualClock(time_t startOfDay);
void platform_useRealClock();
bool platform_clockIsVirtual();
// Busy-waits `us` microseconds on the counter (a count of 0 or less returns after one
// reading); with the virtual clock it returns at once and moves the clock by `us`.
void platform_busyWaitUs(int32_t us);
// Moves virtual time forward (no effect on the real clock).
void platform_advanceNs(int64_t ns);
