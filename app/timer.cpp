/*
 * Busy-waits on the platform counter, or advances the virtual clock, and prints a start-up timing
 * check.
 */
#include "app/timer.h"

#include <glib/gprintf.h>
#include <sys/time.h>

#include "platform/counter.h"

void wait_us(int32_t us)
{
    int64_t freq = 0, start = 0, now = 0;
    platform_counterFrequency(&freq);
    platform_counterNow(&start);
    if (us <= 0)
        return;
    // Counter ticks per microsecond times `us`. At 10 MHz, 250 µs is 2500 ticks, and a virtual
    // wait advances 2500·10⁹/10⁷ = 250000 ns.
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

void mySleep(int32_t ms)
{
    // 1000 waits of `ms` microseconds each make `ms` milliseconds.
    for (int i = 0; i < 1000; i++)
        wait_us(ms);
}

void timeoutTest()
{
    g_printf("TIMERTEST 1sec.......");
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    int rc = gettimeofday(&tv, nullptr);
    g_printf("\nTIMERTEST 1sec... %d", rc);
    wait_us(1000000);
    g_printf("\nTIMERTEST 1sec... ");
}
