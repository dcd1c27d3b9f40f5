/*
 * Runs Google Benchmark with a reporter that files each iteration run under its function name in
 * `runs`, then calls the program's figures function to turn those runs into rows. bench_result
 * takes the median per-iteration times over the repetitions. bench_figure checks a ratio against
 * its goal and writes one tab-separated row to the --figures file, appended, or to standard
 * output. BenchQuiet points standard output at an unlinked temporary file.
 */
#include "bench/bench_figures.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <unistd.h>
#include <vector>

namespace {

std::map<std::string, std::vector<benchmark::BenchmarkReporter::Run>> runs;
FILE *rows = nullptr;

// Keeps every repetition while the console shows the usual report.
class KeepingReporter : public benchmark::ConsoleReporter {
public:
    explicit KeepingReporter(OutputOptions o) : ConsoleReporter(o) {}
    void ReportRuns(const std::vector<Run> &report) override
    {
        for (const Run &r : report)
            if (r.run_type == Run::RT_Iteration)
                runs[r.run_name.function_name].push_back(r);
        ConsoleReporter::ReportRuns(report);
    }
};

// Sorts a copy: {3, 1, 2, 5} sorts to 1 2 3 5 and gives (2 + 3) / 2 = 2.5. An empty list gives 0.
double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void row(const char *number, const char *what, const std::string &measured,
         const std::string &reference, const std::string &ratio, const std::string &goal,
         const char *verdict)
{
    fprintf(rows ? rows : stdout, "%s\t%s\t%s\t%s\t%s\t%s\t%s\n", number, what, measured.c_str(),
            reference.c_str(), ratio.c_str(), goal.c_str(), verdict);
    fflush(rows ? rows : stdout);
}

} // namespace

std::string bench_format(const char *format, ...)
{
    char buf[512];
    va_list ap;
    va_start(ap, format);
    // Output past 511 characters is cut.
    vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    return buf;
}

double BenchResult::counter(const char *counterName) const
{
    // The median over the repetitions that report the counter, or 0 when none do or the function
    // has no runs.
    auto it = runs.find(name);
    if (it == runs.end())
        return 0;
    std::vector<double> v;
    for (const auto &r : it->second) {
        auto c = r.counters.find(counterName);
        if (c != r.counters.end())
            v.push_back(c->second.value);
    }
    return median(v);
}

BenchResult bench_result(const char *function)
{
    BenchResult res{0, 0, 0, function, "", false};
    auto it = runs.find(function);
    if (it == runs.end())
        return res; // filtered out: no row
    res.found = true;
    std::vector<double> real, cpu;
    for (const auto &r : it->second) {
        // An errored repetition adds no time, but its message is kept, and the last such message
        // wins.
        if (r.error_occurred) {
            res.error = r.error_message;
            continue;
        }
        // Accumulated time over iterations, so 0.5 s over 1000 iterations is 0.0005 s per
        // iteration. `iterations` ends as the last good repetition's count.
        real.push_back(r.real_accumulated_time / static_cast<double>(r.iterations));
        cpu.push_back(r.cpu_accumulated_time / static_cast<double>(r.iterations));
        res.iterations = static_cast<long>(r.iterations);
    }
    if (real.empty() && res.error.empty())
        res.error = "no run";
    res.realSeconds = median(real);
    res.cpuSeconds = median(cpu);
    return res;
}

void bench_figure(const char *number, const char *what, const std::string &measured,
                  const std::string &reference, double ratio, BenchGoal kind, double goal,
                  const char *ratioFormat)
{
    bool pass = false;
    std::string goalText;
    std::string g = bench_format(ratioFormat, goal);
    switch (kind) {
    case BENCH_AT_LEAST:
        pass = ratio >= goal;
        goalText = ">= " + g;
        break;
    case BENCH_AT_MOST:
        pass = ratio <= goal;
        goalText = "<= " + g;
        break;
    case BENCH_EXACTLY:
        // An exact comparison of doubles, met only when the ratio equals the goal.
        pass = ratio == goal;
        goalText = "= " + g;
        break;
    case BENCH_REPORT:
        goalText = "(report)";
        break;
    }
    row(number, what, measured, reference, bench_format(ratioFormat, ratio), goalText,
        kind == BENCH_REPORT ? "-" : pass ? "pass" : "MISS");
}

bool bench_ready(const char *number, const char *what, const BenchResult &r)
{
    if (!r.found)
        return false;
    if (r.error.empty())
        return true;
    row(number, what, "failed: " + r.error, "-", "-", "-", "MISS");
    return false;
}

int bench_main(int argc, char **argv, void (*figures)())
{
    std::vector<char *> args;
    const char *figuresPath = nullptr;
    bool repetitionsGiven = false;
    // Our own reporter does not see Google Benchmark's colour flag: colour on a terminal.
    bool colour = isatty(STDOUT_FILENO);
    for (int i = 0; i < argc; i++) {
        if (strncmp(argv[i], "--benchmark_color=", 18) == 0) {
            const char *v = argv[i] + 18;
            // "auto" keeps the terminal test, "true" or "yes" turns colour on, and anything else
            // turns it off. The flag still goes on to Google Benchmark.
            colour = strcmp(v, "auto") == 0 ? colour : strcmp(v, "true") == 0 || strcmp(v, "yes") == 0;
        }
        if (strncmp(argv[i], "--figures=", 10) == 0) {
            figuresPath = argv[i] + 10;
            // Our own option, kept out of the arguments Google Benchmark sees.
            continue;
        }
        if (strncmp(argv[i], "--benchmark_repetitions", 23) == 0)
            repetitionsGiven = true;
        args.push_back(argv[i]);
    }
    // Five repetitions unless the command line gives its own number.
    static char fiveRepetitions[] = "--benchmark_repetitions=5";
    if (!repetitionsGiven)
        args.push_back(fiveRepetitions);
    int n = static_cast<int>(args.size());
    // The null ends the argument array the way argv ends, after the count `n`.
    args.push_back(nullptr);
    benchmark::Initialize(&n, args.data());
    if (benchmark::ReportUnrecognizedArguments(n, args.data()))
        return 1;
    if (figuresPath) {
        rows = fopen(figuresPath, "a");
        if (!rows) {
            perror(figuresPath);
            return 1;
        }
    }
    KeepingReporter reporter(colour ? benchmark::ConsoleReporter::OO_ColorTabular
                                    : benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Runs after the benchmarks and Shutdown, so every run is in `runs` when the figures are made.
    figures();
    if (rows)
        fclose(rows);
    return 0;
}

BenchQuiet::BenchQuiet()
{
    fflush(stdout);
    saved = dup(STDOUT_FILENO);
    char path[] = "/tmp/torvane-bench-XXXXXX";
    fd = mkstemp(path);
    if (fd >= 0) {
        // Unlinked at once, so the file lives only as long as its descriptor.
        unlink(path);
        dup2(fd, STDOUT_FILENO);
    }
}

long BenchQuiet::printed()
{
    fflush(stdout);
    // The file's end is the number of bytes printed since the constructor.
    return fd >= 0 ? lseek(fd, 0, SEEK_END) : 0;
}

BenchQuiet::~BenchQuiet()
{
    fflush(stdout);
    if (saved >= 0) {
        // Standard output goes back to where it pointed before the constructor.
        dup2(saved, STDOUT_FILENO);
        close(saved);
    }
    if (fd >= 0)
        close(fd);
}
