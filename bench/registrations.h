// The groups of benchmarks, registered by main in this order: throughput, memory, threads.
#pragma once

namespace wexlor::bench {

void registerThroughputBenchmarks();
void registerMemoryBenchmarks();
void registerThreadScalingBenchmarks();

}  // namespace wexlor::bench
