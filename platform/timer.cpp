/*
 * Busy waits built on platform_busyWaitUs: wait_us passes its count straight through, mySleep
 * repeats a wait of `ms` microseconds a thousand times, and timeoutTest prints around a one-second
 * wait.
 */
#include "platform/timer.h"

#include <glib/gprintf.h>
#include <sys/time.h>

#include "platform/counter.h"

void wait_us(int32_t us)
{
    platform_busyWaitUs(us);
}

void mySleep(int32_t ms)
{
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
