// Throughput of every case, each under the same host loop as the copy limit (and, with the input
// from memory, the plain standard-library design). Every case runs twice: with the input from
// memory (throughput/...) and hot, copied by the host into a reused 1 MiB buffer first
// (throughput_hot/...; see host_loop.h). One iteration is one whole stream, ended by an
// end-of-stream record; its time is the time spent in the pipeline's calls. The figures to
// publish are medians over repetitions (--benchmark_repetitions).
#include <benchmark/benchmark.h>

#include <string>

#include "host_loop.h"
#include "pipelines.h"
#include "registrations.h"
#include "stream_cache.h"

namespace wexlor::bench {
namespace {

template <class Pipeline>
void runStream(benchmark::State& state, Pipeline& pipeline, const RecordStream& stream,
               Input input) {
    HostBuffers buffers;
    bool ok = true;
    for (auto _ : state) {
        const HostResult result = runHost(pipeline, stream, buffers, input);
        benchmark::DoNotOptimize(buffers.out.data());
        benchmark::ClobberMemory();
        state.SetIterationTime(result.seconds);
        ok = ok && result.ok;
    }
    if (!ok) state.SkipWithError("records were lost, refused or duplicated");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * stream.records));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.bytes.size()));
    state.counters["records"] = static_cast<double>(stream.records);
    state.counters["bytes"] = static_cast<double>(stream.bytes.size());
}

void runCase(benchmark::State& state, StreamSpec shape, Implementation implementation,
             Input input) {
    const RecordStream& stream = cachedStream(shape);
    const uint32_t mode = modeFor(shape.traffic);
    switch (implementation) {
        case Implementation::kCopyLimit: {
            auto pipeline = makeCopyLimit(stream);
            runStream(state, *pipeline, stream, input);
            break;
        }
        case Implementation::kWexlor: {
            WexlorPipeline pipeline(mode, kLowWatermark, kHighWatermark);
            if (!pipeline.valid()) {
                state.SkipWithError("Wexlor_CreateHandle failed");
                return;
            }
            runStream(state, pipeline, stream, input);
            break;
        }
        case Implementation::kPlain: {
            PlainPipeline pipeline(mode, kLowWatermark, kHighWatermark);
            runStream(state, pipeline, stream, input);
            break;
        }
    }
}

void registerCase(const StreamSpec& shape, Implementation implementation, Input input) {
    const std::string group = input == Input::kHot ? "throughput_hot/" : "throughput/";
    const std::string name = group + streamName(shape) + "/" + implementationName(implementation);
    benchmark::RegisterBenchmark(name.c_str(), runCase, shape, implementation, input)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

}  // namespace

// Registered stream by stream, so that the stream cache makes each stream once, and the copy
// limit right before the library in each variant, so that the two run close together in time.
void registerThroughputBenchmarks() {
    const Traffic traffics[] = {Traffic::kInOrder,
                                Traffic::kLate,
                                Traffic::kFragmentsInOrder,
                                Traffic::kIpv6FragmentsInOrder,
                                Traffic::kFragmentsReversed,
                                Traffic::kSomeIpTp,
                                Traffic::kSomeIp};
    for (const FrameScale scale : {FrameScale::kSmall, FrameScale::kFull}) {
        for (const Traffic traffic : traffics) {
            const StreamSpec shape{traffic, scale};
            for (const Implementation implementation :
                 {Implementation::kCopyLimit, Implementation::kWexlor, Implementation::kPlain}) {
                // The plain design collates IPv4 only.
                if (implementation == Implementation::kPlain &&
                    traffic == Traffic::kIpv6FragmentsInOrder) {
                    continue;
                }
                registerCase(shape, implementation, Input::kFromMemory);
            }
            for (const Implementation implementation :
                 {Implementation::kCopyLimit, Implementation::kWexlor}) {
                registerCase(shape, implementation, Input::kHot);
            }
        }
    }
}

}  // namespace wexlor::bench
