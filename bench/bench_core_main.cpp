// Benchmarks that need no display: the receiver, the reader pass, the firmware pacing and
// identify.
#include "bench/bench_core.h"
#include "bench/bench_figures.h"

namespace {

void figures()
{
    bench_receiverFigures();
    bench_largeFigures();
    bench_readerFigures();
    bench_virtualFigures();
}

} // namespace

int main(int argc, char **argv)
{
    return bench_main(argc, argv, figures);
}
