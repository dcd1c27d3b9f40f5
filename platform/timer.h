// Busy-wait timing on the high-resolution counter.
#pragma once
#include <cstdint>

// Busy-waits `us` microseconds; a count of 0 or less returns after one reading.
void wait_us(int32_t us);
// Busy-waits `ms` milliseconds (1000 waits of `ms` microseconds).
void mySleep(int32_t ms);
// One-second timer self-test printed on the console.
void timeoutTest();
