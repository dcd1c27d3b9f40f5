// The request and answer exchange shared by every device command: send one request to one
// device, poll the cable reader in 1 ms steps, test the command's success condition after
// each window of polls, repeat the request a fixed number of times.
#pragma once
#include <cstdint>

#include "commands/app_timing.h"

// One command's way of running the exchange; the commands keep theirs as constants.
struct AppExchange {
    AppTiming timing;      // from the one table of commands/app_timing.h
    const char *repeat;    // console line after a failed attempt, given the counter
    bool repeatShowsUid;   // the line also takes the UID after the counter
    void (*clearSlot)();   // clears the command's answer slot
    // True when the device has confirmed; `context` is what the command handed in.
    bool (*confirmed)(uint32_t uid, const void *context);
};

// An exchange with `timing` and the counter alone in the repeat line.
AppExchange app_exchangeMake(const AppTiming &timing, const char *repeat, void (*clearSlot)(),
                             bool (*confirmed)(uint32_t uid, const void *context));
// The usual way: APP_TIMING_USUAL.
AppExchange app_exchangeUsual(const char *repeat, void (*clearSlot)(),
                              bool (*confirmed)(uint32_t uid, const void *context));

// Installs the question the exchanges ask between two windows of polls: non-zero ends the
// exchange at once as unconfirmed (a signal asked the program to stop). Null: never.
void app_exchangeSetStop(int (*stop)());
// 1 when the stop question says so, else 0.
int app_exchangeStopped();

// Writes a command payload's head (class 3, `code`, N = `n`) at `payload`. Returns where
// its data begins.
int app_payloadHead(uint8_t *payload, uint8_t code, uint8_t n);
// A command payload of the head and the `n` bytes of `data`, N counting them, at `payload`
// (at least 3 + n bytes). Returns its length.
int app_payloadOf(uint8_t *payload, uint8_t code, const uint8_t *data, int n);

// Builds a request addressed to `uid` with the command payload in `packet` (at least
// 274 bytes). Returns the packet length, 19 + payload length.
int app_buildRequest(uint8_t *packet, uint32_t uid, const uint8_t *payload, int count);
// Runs the exchange for a built request: 1 when the device confirmed, 0 after the last
// failed attempt.
int app_exchangeRun(const AppExchange *x, uint8_t *packet, uint32_t uid, const void *context);
// Builds and runs.
int app_exchange(const AppExchange *x, uint32_t uid, const uint8_t *payload, int count,
                 const void *context);

// Whether an answer slot holds the awaited device. A cleared slot (0) never counts as an
// answer, even for a request to UID 0.
inline bool app_answered(uint32_t slot, uint32_t uid)
{
    return slot != 0 && slot == uid;
}

// Builds and runs a request without data (class 3, the code, N = 0).
int app_plainRequest(const AppExchange *x, uint32_t uid, uint8_t code);
