// Throughput of every case, each under the same host loop as the copy limit and the plain
// standard-library design. One iteration is one whole stream, ended by an end-of-stream record;
// the figures to publish are medians over repetitions (--benchmark_repetitions).
#include <benchmark/benchmark.h>

#include <vector>

#include "host_loop.h"
#include "registrations.h"
#include "pipelines.h"
#include "stream_cache.h"

namespace wexlor::bench {
namespace {

template <class Pipeline>
void runStream(benchmark::State& state, Pipeline& pipeline, const RecordStream& stream) {
    std::vector<uint8_t> out(kHostBufferSize);
    bool ok = true;
    for (auto _ : state) {
        const HostResult result = runHost(pipeline, stream, out);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
        ok = ok && result.ok;
    }
    if (!ok) state.SkipWithError("records were lost, refused or duplicated");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * stream.records));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.bytes.size()));
    state.counters["records"] = static_cast<double>(stream.records);
    state.counters["bytes"] = static_cast<double>(stream.bytes.size());
}

void runCase(benchmark::State& state, StreamSpec shape, Implementation implementation) {
    const RecordStream& stream = cachedStream(shape);
    const uint32_t mode = modeFor(shape.traffic);
    switch (implementation) {
        case Implementation::kCopyLimit: {
            auto pipeline = makeCopyLimit(stream);
            runStream(state, *pipeline, stream);
            break;
        }
        case Implementation::kWexlor: {
            WexlorPipeline pipeline(mode, kLowWatermark, kHighWatermark);
            if (!pipeline.valid()) {
                state.SkipWithError("Wexlor_CreateHandle failed");
                return;
            }
            runStream(state, pipeline, stream);
            break;
        }
        case Implementation::kPlain: {
            PlainPipeline pipeline(mode, kLowWatermark, kHighWatermark);
            runStream(state, pipeline, stream);
            break;
        }
    }
}

// Registered stream by stream, so that the stream cache makes each stream once.
}  // namespace

void registerThroughputBenchmarks() {
    const Traffic traffics[] = {Traffic::kInOrder,           Traffic::kLate,     Traffic::kFragmentsInOrder,
                                Traffic::kFragmentsReversed, Traffic::kSomeIpTp, Traffic::kSomeIp};
    for (const FrameScale scale : {FrameScale::kSmall, FrameScale::kFull}) {
        for (const Traffic traffic : traffics) {
            const StreamSpec shape{traffic, scale};
            for (const Implementation implementation :
                 {Implementation::kCopyLimit, Implementation::kWexlor, Implementation::kPlain}) {
                const std::string name = "throughput/" + streamName(shape) + "/" + implementationName(implementation);
                benchmark::RegisterBenchmark(name.c_str(), runCase, shape, implementation)
                    ->Iterations(1)
                    ->UseRealTime()
                    ->Unit(benchmark::kMillisecond);
            }
        }
    }
}

}  // namespace wexlor::bench
