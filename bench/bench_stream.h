// Byte streams as the cable delivers them, for the receiver and window benchmarks.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

enum {
    BENCH_DEVICES = 20,        // the rig of the first figures: every kind, 200 ms periods
    BENCH_LARGE_DEVICES = 256, // a full device table
    // The large rig's status period: its status then takes about 75 % of the wire, and
    // every device is heard well within the 1.5 s after which it counts as lost.
    BENCH_LARGE_PERIOD_MS = 1250,
    BENCH_WIRE_BYTES_PER_S = 22727, // 250 000 baud, 8N2: 11 bits a byte
};

// What the cable reads from a network of `devices` devices of every kind (blocks of the
// same twenty; more than BENCH_DEVICES at BENCH_LARGE_PERIOD_MS) sending their status for
// `ms` milliseconds (the motor controllers' channels changing now and
// then), cut after the last complete frame. Built on the simulated network in virtual
// time; afterwards the clock is real again and no cable is listed. `frames` receives the
// number of status packets in it.
std::vector<uint8_t> bench_statusStream(int ms, int *frames, int devices = BENCH_DEVICES);
// `n` random bytes (fixed seed) in which the three sync bytes never stand in a row, so
// the receiver hunts for a sync the whole time.
std::vector<uint8_t> bench_randomStream(size_t n);
// Splits a stream into the slices a reader pass every `passMs` would read, at the wire's
// pace: slice boundaries at whole bytes.
std::vector<std::vector<uint8_t>> bench_slices(const std::vector<uint8_t> &stream, int passMs);

// The simulated network of bench_statusStream, built and started on the virtual clock
// (its time origin now).
void bench_buildNetwork(int devices = BENCH_DEVICES);
