// Every command's retry timing, in one table a reviewer reads at once: the request is sent
// `attempts` times; after each sending the exchange polls `windows` x `polls` times (a
// reader pass and 1 ms each) and asks after every window whether the device confirmed.
#pragma once

struct AppTiming {
    int attempts;          // sendings of the request
    int windows;           // windows per attempt
    int polls;             // polls per window
    bool clearEverySend;   // the answer slot cleared before every sending (else once)
    bool pauseAtCounter5;  // 100 ms more after the attempt whose counter is 5
};

// clang-format off
// Extension board, new UID, OEM brand, calibration and phase control.
inline constexpr AppTiming APP_TIMING_USUAL      = {.attempts = 5,  .windows = 5,  .polls = 55,  .clearEverySend = false, .pauseAtCounter5 = false};
inline constexpr AppTiming APP_TIMING_IDENTIFY   = {.attempts = 5,  .windows = 10, .polls = 55,  .clearEverySend = true,  .pauseAtCounter5 = false};
inline constexpr AppTiming APP_TIMING_TEST_RELAY = {.attempts = 3,  .windows = 5,  .polls = 155, .clearEverySend = true,  .pauseAtCounter5 = false};
inline constexpr AppTiming APP_TIMING_LEARN      = {.attempts = 5,  .windows = 6,  .polls = 155, .clearEverySend = true,  .pauseAtCounter5 = false};
// Setup, console setup, locked link and multigroup.
inline constexpr AppTiming APP_TIMING_SETUP      = {.attempts = 10, .windows = 5,  .polls = 55,  .clearEverySend = false, .pauseAtCounter5 = true};
// clang-format on
