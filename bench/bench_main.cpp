// Registers the benchmark groups in a fixed order, so that the cases of one stream run one after
// another, then hands over to Google Benchmark.
#include <benchmark/benchmark.h>

#include "registrations.h"

int main(int argc, char** argv) {
    wexlor::bench::registerThroughputBenchmarks();
    wexlor::bench::registerMemoryBenchmarks();
    wexlor::bench::registerThreadScalingBenchmarks();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
