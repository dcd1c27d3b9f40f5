// Byte streams as the cable delivers them, for the receiver and window benchmarks.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

enum {
    BENCH_DEVICES = 20,        // a full device table
    BENCH_WIRE_BYTES_PER_S = 22727, // 250 000 baud, 8N2: 11 bits a byte
};

// What the cable reads from a network of BENCH_DEVICES devices of every kind sending
// their status for `ms` milliseconds (the motor controllers' channels changing now and
// then), cut after the last complete frame. Built on the simulated network in virtual
// time; afterwards the clock is real again and no cable is listed. `frames` receives the
// number of status packets in it.
std::vector<uint8_t> bench_statusStream(int ms, int *frames);
// `n` random bytes (fixed seed) in which the three sync bytes never stand in a row, so
// the receiver hunts for a sync the whole time.
std::vector<uint8_t> bench_randomStream(size_t n);
// Splits a stream into the slices a reader pass every `passMs` would read, at the wire's
// pace: slice boundaries at whole bytes.
std::vector<std::vector<uint8_t>> bench_slices(const std::vector<uint8_t> &stream, int passMs);

// The simulated network of bench_statusStream, built and started on the virtual clock
// (its time origin now).
void bench_buildNetwork();
