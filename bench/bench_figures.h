// The figures of `make bench`: each benchmark program runs its Google Benchmark cases,
// keeps every repetition's results and turns them into rows of the one table that
// scripts/run-bench.sh prints (figure, measured, reference, ratio, goal, pass/miss).
#pragma once
#include <string>

// The median of a benchmark's repetitions (by function name). Times are per iteration.
struct BenchResult {
    double realSeconds;
    double cpuSeconds;
    long iterations;
    // A user counter (rates already per second), 0 when the benchmark set none.
    double counter(const char *name) const;
    std::string name;
    std::string error;     // set when the benchmark skipped with an error
    bool found;
};
BenchResult bench_result(const char *function);

// One row. `ratio` is measured over reference; the goal is either a floor (ratio must be
// at least `goal`) or a ceiling (at most `goal`).
// BENCH_REPORT: a figure without a goal, shown for information.
enum BenchGoal { BENCH_AT_LEAST, BENCH_AT_MOST, BENCH_EXACTLY, BENCH_REPORT };
void bench_figure(const char *number, const char *what, const std::string &measured,
                  const std::string &reference, double ratio, BenchGoal kind, double goal,
                  const char *ratioFormat = "%.4g");
// Whether the figure's benchmark has a result to show: false without a row when it was
// filtered out, false with a row showing the reason as a miss when it failed.
bool bench_ready(const char *number, const char *what, const BenchResult &r);

// Runs the registered benchmarks with the given arguments (Google Benchmark's own, plus
// --figures=FILE: where the rows go, appended; stdout without it). The default is five
// repetitions of each case.
int bench_main(int argc, char **argv, void (*figures)());

// printf into a std::string.
std::string bench_format(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Console output of the code under test goes to a scratch file while the guard lives, so
// the benchmark's own report stays readable; `printed()` says whether anything came.
struct BenchQuiet {
    BenchQuiet();
    ~BenchQuiet();
    long printed();
    int saved;
    int fd;
};
