// The benchmark program; started with --resident-child it runs one resident-memory case
// instead (see resident_bench.cpp).
#include <benchmark/benchmark.h>

#include "resident_bench.h"

int main(int argc, char** argv) {
    if (bench::IsResidentChild(argc, argv)) return bench::RunResidentChild(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
