// The figures of the benchmark program without a display, one function per source file.
#pragma once

void bench_receiverFigures();
void bench_readerFigures();
void bench_virtualFigures();
void bench_largeFigures();
