// The host side of every benchmark: push a stream through a pipeline in buffers of at most
// 1 MiB, pull records out into a reused 1 MiB buffer after each insertion, end with an
// end-of-stream record and pull until the queue is empty.
//
// The input comes in one of two ways:
// - from memory: each host buffer is handed to the pipeline where it lies in the stream, which
//   is far larger than the caches, so the pipeline reads it from memory;
// - hot: each host buffer is first copied into one reused 1 MiB input buffer, as a host that
//   reads a file into its buffer does, and handed over from there, so the pipeline finds it in
//   the cache.
// The host's own copy of the hot variant is not timed: the time of a run is the time spent in
// the pipeline's insert and get calls (with the host loop between them), taken the same way
// for every pipeline and both variants, so their ratios compare the pipelines alone.
//
// A pipeline is anything with the two calls of the C interface's shape:
//   WexlorStatus insert(const uint8_t* buffer, uint64_t size, uint8_t* endOfStream, uint64_t*
//   consumed); WexlorStatus get(uint8_t* buffer, uint64_t size, uint64_t* written);
// so the library, the copy limit and the plain design run under exactly the same host.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "record_stream.h"
#include "wexlor/wexlor.h"

namespace wexlor::bench {

enum class Input { kFromMemory, kHot };

inline const char* inputName(Input input) { return input == Input::kHot ? "hot" : "from_memory"; }

// The host's buffers, allocated and touched once and reused by every run.
struct HostBuffers {
    std::vector<uint8_t> in = std::vector<uint8_t>(kHostBufferSize);  // used by the hot variant
    std::vector<uint8_t> out = std::vector<uint8_t>(kHostBufferSize);
};

struct HostResult {
    bool ok = true;
    uint64_t bytesIn = 0;   // bytes of records accepted, the end-of-stream record included
    uint64_t bytesOut = 0;  // bytes of records written out
    double seconds = 0;     // time spent in the pipeline's calls, the host's input copies left out
};

// Called after every insertion with the pipeline; the memory benchmarks sample the heap there.
using AfterInsert = std::function<void()>;

template <class Pipeline>
HostResult runHost(Pipeline& pipeline, const RecordStream& stream, HostBuffers& buffers,
                   Input input, const AfterInsert& afterInsert = {}) {
    using Clock = std::chrono::steady_clock;
    HostResult result;
    std::vector<uint8_t>& out = buffers.out;
    auto drain = [&]() {
        for (;;) {
            uint64_t written = 0;
            const WexlorStatus status = pipeline.get(out.data(), out.size(), &written);
            if (status == WEXLOR_BELOW_LOW_WATERMARK) return;
            if (status != WEXLOR_OK) {
                result.ok = false;
                return;
            }
            result.bytesOut += written;
            if (written == 0) return;
        }
    };
    auto insert = [&](const uint8_t* at, uint64_t size) {
        while (size != 0 && result.ok) {
            uint8_t endOfStream = 0;
            uint64_t consumed = 0;
            const WexlorStatus status = pipeline.insert(at, size, &endOfStream, &consumed);
            if (afterInsert) afterInsert();
            if (status != WEXLOR_OK && status != WEXLOR_QUEUE_FULL) result.ok = false;
            result.bytesIn += consumed;
            at += consumed;
            size -= consumed;
            if (endOfStream) break;
            const uint64_t before = result.bytesOut;
            drain();
            // A pipeline that neither takes nor gives anything would stall the host.
            if (consumed == 0 && result.bytesOut == before) result.ok = false;
        }
    };
    // Hands one host buffer to the pipeline, from the stream or through the input buffer.
    Clock::duration spent{};
    auto offer = [&](const uint8_t* bytes, uint64_t size) {
        const uint8_t* from = bytes;
        if (input == Input::kHot) {
            if (size > buffers.in.size()) {
                result.ok = false;
                return;
            }
            std::memcpy(buffers.in.data(), bytes, size);
            from = buffers.in.data();
        }
        const Clock::time_point start = Clock::now();
        insert(from, size);
        spent += Clock::now() - start;
    };

    uint64_t start = 0;
    for (const uint64_t end : stream.sliceEnds) {
        offer(stream.bytes.data() + start, end - start);
        start = end;
    }
    const EndOfStreamRecord endRecord = endOfStreamRecord();
    offer(endRecord.data(), endRecord.size());
    const Clock::time_point drainStart = Clock::now();
    drain();
    spent += Clock::now() - drainStart;
    result.seconds = std::chrono::duration<double>(spent).count();
    // Every record that went in came out, and nothing else.
    if (result.bytesIn != stream.bytes.size() + endRecord.size() ||
        result.bytesOut != result.bytesIn) {
        result.ok = false;
    }
    return result;
}

}  // namespace wexlor::bench
