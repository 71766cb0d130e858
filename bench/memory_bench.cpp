// Memory of the library, reported as counters (the time of these runs means nothing):
//
// - memory/streaming: the host loop of the throughput cases, with the heap sampled after every
//   insertion. peak_heap is the largest heap growth over the handle's start, peak_live the
//   largest queuedBytes (bytes of the records held, recordLength + 8 each); heap_over_live is
//   the largest ratio of the two at one sample.
// - memory/held: a whole stream inserted with nothing retrieved; heap growth per record and
//   over the records' bytes, with no host buffer or watermark in the picture.
// - memory/collation_entry: 100,000 groups of which only the first piece arrives, so that each
//   stays open in the collation table; the heap per open group, less what the same records
//   cost when merely queued, is the cost of one entry.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "heap_usage.h"
#include "host_loop.h"
#include "record_stream.h"
#include "registrations.h"
#include "stream_cache.h"
#include "wexlor_pipeline.h"

namespace wexlor::bench {
namespace {

constexpr uint64_t kOpenGroups = 100'000;

bool heapMeasurable(benchmark::State& state) {
    if (!kHeapUsageAvailable) state.SkipWithError("mallinfo2 is not available on this platform");
    return kHeapUsageAvailable;
}

uint64_t growthSince(uint64_t base) {
    const uint64_t now = heapInUse();
    return now > base ? now - base : 0;
}

void streaming(benchmark::State& state, StreamSpec shape) {
    if (!heapMeasurable(state)) return;
    const RecordStream& stream = cachedStream(shape);
    HostBuffers buffers;
    uint64_t peakHeap = 0, peakLive = 0;
    double peakRatio = 0;
    bool ok = true;
    for (auto _ : state) {
        const uint64_t base = heapInUse();
        WexlorPipeline pipeline(modeFor(shape.traffic), kLowWatermark, kHighWatermark);
        ok = runHost(pipeline, stream, buffers, Input::kFromMemory,
                     [&] {
                         const uint64_t heap = growthSince(base);
                         const uint64_t live = pipeline.statistics().queuedBytes;
                         peakHeap = std::max(peakHeap, heap);
                         peakLive = std::max(peakLive, live);
                         // Samples with few records held say more about fixed costs than per-record
                         // ones.
                         if (live >= kHostBufferSize / 2)
                             peakRatio = std::max(peakRatio, double(heap) / double(live));
                     })
                 .ok &&
             ok;
    }
    if (!ok) state.SkipWithError("records were lost, refused or duplicated");
    state.counters["peak_heap"] = static_cast<double>(peakHeap);
    state.counters["peak_live"] = static_cast<double>(peakLive);
    state.counters["heap_over_live"] = peakRatio;
}

struct Held {
    uint64_t heap = 0;
    bool ok = true;
};

// Inserts all of the stream into a fresh handle of the mode, retrieves nothing, and measures.
Held holdAll(const RecordStream& stream, uint32_t mode) {
    Held held;
    const uint64_t base = heapInUse();
    {
        WexlorPipeline pipeline(mode, kLowWatermark, stream.records + 10);
        uint64_t start = 0;
        for (const uint64_t end : stream.sliceEnds) {
            uint8_t endOfStream = 0;
            uint64_t consumed = 0;
            const WexlorStatus status =
                pipeline.insert(stream.bytes.data() + start, end - start, &endOfStream, &consumed);
            held.ok = held.ok && status == WEXLOR_OK && consumed == end - start;
            start = end;
        }
        held.heap = growthSince(base);
    }
    return held;
}

void held(benchmark::State& state, StreamSpec shape) {
    if (!heapMeasurable(state)) return;
    const RecordStream& stream = cachedStream(shape);
    Held result;
    for (auto _ : state) result = holdAll(stream, modeFor(shape.traffic));
    if (!result.ok) state.SkipWithError("records were refused");
    state.counters["heap_per_record"] = double(result.heap) / double(stream.records);
    state.counters["record_bytes"] = double(stream.bytes.size()) / double(stream.records);
    state.counters["heap_over_live"] = double(result.heap) / double(stream.bytes.size());
}

void collationEntry(benchmark::State& state, Traffic traffic, FrameScale scale) {
    if (!heapMeasurable(state)) return;
    const RecordStream stream = makeFirstPieces(traffic, scale, kOpenGroups);
    Held queued, collated;
    for (auto _ : state) {
        queued = holdAll(stream, WEXLOR_MODE_TIME_ORDER);
        collated = holdAll(stream, modeFor(traffic));
    }
    if (!queued.ok || !collated.ok) state.SkipWithError("records were refused");
    const double perQueued = double(queued.heap) / double(stream.records);
    const double perOpen = double(collated.heap) / double(stream.records);
    state.counters["heap_per_queued_record"] = perQueued;
    state.counters["heap_per_open_group"] = perOpen;
    state.counters["entry_bytes"] = perOpen - perQueued;
}

}  // namespace

void registerMemoryBenchmarks() {
    auto setUp = [](benchmark::internal::Benchmark* b) {
        b->Iterations(1)->Repetitions(1)->Unit(benchmark::kMillisecond);
    };
    for (const FrameScale scale : {FrameScale::kSmall, FrameScale::kFull}) {
        for (const Traffic traffic :
             {Traffic::kInOrder, Traffic::kLate, Traffic::kFragmentsInOrder, Traffic::kSomeIpTp}) {
            const StreamSpec shape{traffic, scale};
            setUp(benchmark::RegisterBenchmark(("memory/streaming/" + streamName(shape)).c_str(),
                                               streaming, shape));
            if (traffic == Traffic::kInOrder) {
                setUp(benchmark::RegisterBenchmark(("memory/held/" + streamName(shape)).c_str(),
                                                   held, shape));
            }
        }
    }
    setUp(benchmark::RegisterBenchmark("memory/collation_entry/mode3_fragment", collationEntry,
                                       Traffic::kFragmentsInOrder, FrameScale::kSmall));
    setUp(benchmark::RegisterBenchmark("memory/collation_entry/mode1_tp_segment", collationEntry,
                                       Traffic::kSomeIpTp, FrameScale::kSmall));
}

}  // namespace wexlor::bench
