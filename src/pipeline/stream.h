// The state of one stream of records, and the operations on it: insertion of buffers of records,
// time-ordered retrieval, the reset, and the counters.
//
// Each accepted record's header and frame bytes are stored once, as they arrived, in the
// stream's arena; the output queue and the collator refer to them there. Retrieval copies a
// record's stored bytes straight into the caller's buffer. The collation step is chosen once,
// from the mode, when the stream is made, and is bound to the stream's arena and queue.
#pragma once

#include <cstdint>

#include "pipeline/collation_policy.h"
#include "pipeline/output_queue.h"
#include "pipeline/record_arena.h"
#include "pipeline/stream_collator.h"
#include "wexlor/wexlor.h"

namespace wexlor {

class Stream {
public:
    // Requires 1 <= lowWatermark < highWatermark and a mode of 1 to 4, with creation options
    // (WEXLOR_KEEP_EVERY_FRAME, WEXLOR_COLLATE_IPV6) ORed in.
    Stream(uint64_t lowWatermark, uint64_t highWatermark, uint32_t mode) noexcept;
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    // Accepts records from the buffer (the first call after an end of stream starts a new stream
    // from empty). The caller zeroes both out-parameters; they are kept current as records are
    // accepted, so they are right however the call ends. Results: WEXLOR_OK, WEXLOR_QUEUE_FULL (the
    // queue filled up, or memory ran out: the rest of the buffer was not accepted),
    // WEXLOR_INVALID_RECORD (at least one record was refused).
    WexlorStatus insert(const uint8_t* buffer, uint64_t bufferSize, uint8_t* endOfStreamOut,
                        uint64_t* bytesConsumed);
    // Writes records from the front of the queue into the buffer, as many as fit and the low
    // watermark allows (at most one with singleRecord). *bytesWritten is kept current. Allocates
    // nothing; throws RetrievalAccountingError when the queue's byte count falls short of what
    // was written.
    void retrieve(uint8_t* buffer, uint64_t bufferSize, bool singleRecord, uint64_t* bytesWritten);
    // Discards every record held, queued or under collation, and zeroes the per-stream counters.
    void flush() noexcept;
    WexlorStatistics statistics() const noexcept;

    bool queueFull() const noexcept { return queue_.size() >= highWatermark_; }
    bool belowLowWatermark() const noexcept {
        return queue_.size() < lowWatermark_ && !endOfStream_;
    }

    // For tests and the fuzz harnesses: the collation step and the records it holds.
    const StreamCollator& collator() const noexcept { return collator_; }
    const RecordArena& arena() const noexcept { return arena_; }

private:
    // The insertion loop, made for each collation step and for whether the stream keeps every
    // frame, so that neither is decided again per record.
    template <bool kKeepEveryFrame, class Collator>
    WexlorStatus insertWith(const uint8_t* buffer, uint64_t bufferSize, uint8_t* endOfStreamOut,
                            uint64_t* bytesConsumed, Collator& collator);
    // The loop made for a collation step, with or without every frame kept.
    template <class Collator>
    WexlorStatus insertThrough(const uint8_t* buffer, uint64_t bufferSize, uint8_t* endOfStreamOut,
                               uint64_t* bytesConsumed, Collator& collator);
    // The loops of the collation steps over IPv4 and IPv6, made in a translation unit of their
    // own (dual_stack_insertion.cpp): made beside the others they would take the compiler's room
    // for inlining from the loops of handles without the option.
    WexlorStatus insertDualStack(const uint8_t* buffer, uint64_t bufferSize,
                                 uint8_t* endOfStreamOut, uint64_t* bytesConsumed,
                                 DualStackFragmentCollator& collator);
    WexlorStatus insertDualStack(const uint8_t* buffer, uint64_t bufferSize,
                                 uint8_t* endOfStreamOut, uint64_t* bytesConsumed,
                                 DualStackSomeIpTpCollator& collator);

    // Stores the record and queues it under its own timestamp, with the verdict when the stream
    // keeps every frame. Strong guarantee.
    template <bool kKeepEveryFrame, Verdict kVerdict>
    void queueRecord(const RecordView& record);
    // Empties everything for a new stream; keepSpares keeps a few empty chunks for it.
    void reset(bool keepSpares) noexcept;
    // Moves the records out of sparse chunks of the arena, when that is worth it.
    void compactArena() noexcept;

    uint64_t lowWatermark_;
    uint64_t highWatermark_;
    bool keepEveryFrame_;
    RecordArena arena_;
    OutputQueue queue_;
    StreamCollator collator_;
    uint64_t receivedFrames_ = 0;  // records examined by insertion over the stream's life
    uint64_t collatedFrames_ = 0;  // records handed to a collator since the last reset
    uint64_t collatedBytes_ = 0;   // their bytes, recordLength + 8 each
    bool endOfStream_ = false;
    uint8_t endOfStreamHeader_[WEXLOR_RECORD_HEADER_SIZE] = {};
};

}  // namespace wexlor
