// N handles on N threads, each with a stream of its own (2,000,000 records of 112 bytes in
// time order), for N = 1, 2, 4, 8, ... up to the cores present. The copy limit runs the same
// way, to show what the machine's memory system allows. Google Benchmark sums the records of
// all threads and divides by the mean wall time of a thread, so items_per_second is the
// aggregate throughput.
#include <benchmark/benchmark.h>

#include <memory>
#include <thread>
#include <vector>

#include "host_loop.h"
#include "registrations.h"
#include "pipelines.h"

namespace wexlor::bench {
namespace {

unsigned coreCount() {
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : cores;
}

// One stream per thread index, made by its own thread the first time it is needed.
std::vector<std::unique_ptr<RecordStream>>& threadStreams() {
    static std::vector<std::unique_ptr<RecordStream>> streams(coreCount());
    return streams;
}

void runThreads(benchmark::State& state, Implementation implementation) {
    const StreamSpec spec{Traffic::kInOrder, FrameScale::kSmall};
    auto& slot = threadStreams()[static_cast<std::size_t>(state.thread_index())];
    if (slot == nullptr) slot = std::make_unique<RecordStream>(makeStream(spec));
    const RecordStream& stream = *slot;
    std::vector<uint8_t> out(kHostBufferSize);
    bool ok = true;
    if (implementation == Implementation::kWexlor) {
        WexlorPipeline pipeline(modeFor(spec.traffic), kLowWatermark, kHighWatermark);
        for (auto _ : state) ok = runHost(pipeline, stream, out).ok && ok;
    } else {
        auto pipeline = makeCopyLimit(stream);
        for (auto _ : state) ok = runHost(*pipeline, stream, out).ok && ok;
    }
    benchmark::DoNotOptimize(out.data());
    if (!ok) state.SkipWithError("records were lost, refused or duplicated");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * stream.records));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.bytes.size()));
}

}  // namespace

void registerThreadScalingBenchmarks() {
    std::vector<int> counts;
    for (unsigned n = 1; n <= coreCount(); n *= 2) counts.push_back(static_cast<int>(n));
    if (static_cast<unsigned>(counts.back()) != coreCount()) counts.push_back(static_cast<int>(coreCount()));
    for (const Implementation implementation : {Implementation::kCopyLimit, Implementation::kWexlor}) {
        const std::string name = std::string("threads/mode2_in_order/small/") + implementationName(implementation);
        auto* benchmark = benchmark::RegisterBenchmark(name.c_str(), runThreads, implementation)
                              ->Iterations(1)
                              ->UseRealTime()
                              ->Unit(benchmark::kMillisecond);
        for (const int n : counts) benchmark->Threads(n);
    }
}

}  // namespace wexlor::bench
