// The host side of every benchmark: push a stream through a pipeline in buffers of at most
// 1 MiB, pull records out into a 1 MiB buffer after each insertion, end with an end-of-stream
// record and pull until the queue is empty.
//
// A pipeline is anything with the two calls of the C interface's shape:
//   WexlorStatus insert(const uint8_t* buffer, uint64_t size, uint8_t* endOfStream, uint64_t* consumed);
//   WexlorStatus get(uint8_t* buffer, uint64_t size, uint64_t* written);
// so the library, the copy limit and the plain design run under exactly the same host.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "record_stream.h"
#include "wexlor/wexlor.h"

namespace wexlor::bench {

struct HostResult {
    bool ok = true;
    uint64_t bytesIn = 0;   // bytes of records accepted, the end-of-stream record included
    uint64_t bytesOut = 0;  // bytes of records written out
};

// Called after every insertion with the pipeline; the memory benchmarks sample the heap there.
using AfterInsert = std::function<void()>;

template <class Pipeline>
HostResult runHost(Pipeline& pipeline, const RecordStream& stream, std::vector<uint8_t>& out,
                   const AfterInsert& afterInsert = {}) {
    HostResult result;
    auto drain = [&]() {
        for (;;) {
            uint64_t written = 0;
            const WexlorStatus status = pipeline.get(out.data(), out.size(), &written);
            if (status == kBelowLowWatermark) return;
            if (status != kOk) {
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
            if (status != kOk && status != kQueueFull) result.ok = false;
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

    uint64_t start = 0;
    for (const uint64_t end : stream.sliceEnds) {
        insert(stream.bytes.data() + start, end - start);
        start = end;
    }
    const EndOfStreamRecord endRecord = endOfStreamRecord();
    insert(endRecord.data(), endRecord.size());
    drain();
    // Every record that went in came out, and nothing else.
    if (result.bytesIn != stream.bytes.size() + endRecord.size() || result.bytesOut != result.bytesIn) {
        result.ok = false;
    }
    return result;
}

}  // namespace wexlor::bench
