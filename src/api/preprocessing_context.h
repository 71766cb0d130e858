// The state of one stream of records: what a WexlorHandle points to.
#pragma once

#include <cstdint>
#include <map>

#include "frames/record_pool.h"
#include "pipeline/collation_entry.h"
#include "pipeline/completed_frames.h"
#include "pipeline/ipv4_fragment_key.h"
#include "pipeline/output_queue.h"
#include "pipeline/tp_segment_key.h"
#include "wexlor/wexlor.h"

namespace wexlor {

// Stands in the first word of every live handle; destruction overwrites it with 0.
inline constexpr uint64_t kContextMagic = 0x57584C5250524550ULL;  // "WXLRPREP"

struct PreprocessingContext {
    PreprocessingContext(uint64_t lowWatermark, uint64_t highWatermark, uint32_t mode) noexcept;
    ~PreprocessingContext();
    PreprocessingContext(const PreprocessingContext&) = delete;
    PreprocessingContext& operator=(const PreprocessingContext&) = delete;

    uint64_t magic = kContextMagic;
    // Blocks of the records below; declared first among them so that it outlives them all.
    RecordPool recordPool;
    std::map<TpSegmentKey, CollationEntry> tpSegmentTable;  // SOME/IP-TP messages under collation
    CompletedFrames tpCompletedFrames;                      // completed messages, before the drain
    std::map<IpFragmentKey, CollationEntry> ipFragmentTable;  // IPv4 datagrams under collation
    CompletedFrames ipCompletedFrames;                        // completed datagrams, before the drain
    OutputQueue outputQueue;                                  // records waiting to be retrieved
    uint64_t collatedFrames = 0;  // records handed to a collator since the last reset
    uint64_t receivedFrames = 0;  // records examined by insertion over the handle's life
    uint64_t collatedBytes = 0;   // their bytes, recordLength + 8 each
    uint64_t queuedBytes = 0;     // bytes of the records in outputQueue
    uint32_t mode;
    uint64_t lowWatermark;
    uint64_t highWatermark;
    bool endOfStream = false;

    bool isCorrupted() const noexcept { return magic != kContextMagic; }
    // Empties every table and queue, releasing what they hold (idle record blocks included),
    // and zeroes the per-stream counters. receivedFrames, the mode, the watermarks and the magic word are kept.
    void flushBuffers() noexcept;

    // Insertion of a buffer of records; see frame_insertion.cpp. The caller zeroes both
    // out-parameters; they are kept current as records are accepted.
    WexlorStatus insertFrames(const uint8_t* buffer, uint64_t bufferSize, uint8_t* endOfStreamOut,
                              uint64_t* bytesConsumed);
    // Retrieval into a caller's buffer; *bytesWritten is kept current with the bytes written.
    // See frame_retrieval.cpp.
    void retrieveFrames(uint8_t* buffer, uint64_t bufferSize, bool singleRecord,
                        uint64_t* bytesWritten);
    // Moves a completed group from source into outputQueue, in source's order, by transfer of
    // ownership. Strong guarantee: on bad_alloc nothing moved and the group stays in source.
    void drainCompletedFrames(CompletedFrames& source);

    // Places frame in outputQueue under key and counts its bytes; on bad_alloc the caller keeps it.
    void queueFrame(uint64_t key, OutputQueue::Frame& frame);
};

}  // namespace wexlor
