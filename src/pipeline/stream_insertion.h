// The insertion loop of a stream, a template made for each collation step and for whether the
// stream keeps every frame (Stream::insertWith), and the queueing of a record it passes.
//
// Records are handled one by one in buffer order. A record's frame is looked at in the caller's
// buffer, and its bytes are stored in the arena only once it is going to be accepted, so a
// refused rest of a buffer costs no copying when the host offers it again.
//
// Included by the translation units that make the loop, one for each collation step (see
// Stream::insertThrough).
#pragma once

#include <cstring>

#include "pipeline/record_split.h"
#include "pipeline/stored_record.h"
#include "pipeline/stream.h"

namespace wexlor {

template <bool kKeepEveryFrame, Verdict kVerdict>
void Stream::queueRecord(const RecordView& record) {
    const std::size_t length = record.storedLength();
    const RecordRef stored = arena_.store(record.start, length, [](uint8_t* bytes) noexcept {
        if constexpr (kKeepEveryFrame) writeOwnedFlags(bytes, kVerdict);
    });
    try {
        queue_.push(record.header.timestamp, stored, record.size);
    } catch (...) {
        arena_.release(stored, length);
        throw;
    }
}

template <bool kKeepEveryFrame, class Collator>
WexlorStatus Stream::insertWith(const uint8_t* buffer, uint64_t bufferSize, uint8_t* endOfStreamOut,
                                uint64_t* bytesConsumed, Collator& collator) {
    WexlorStatus status = WEXLOR_OK;
    uint64_t& consumed = *bytesConsumed;
    RecordSplit split(buffer, bufferSize);
    RecordView record;
    while (split.next(record)) {
        ++receivedFrames_;
        if (queueFull()) {
            status = WEXLOR_QUEUE_FULL;
            continue;
        }
        const bool endOfStreamRecord = record.header.isEndOfStream();
        // An end-of-stream record is taken even when it runs past the buffer: nothing of it is
        // read beyond its header. A record whose lengths disagree cannot be trusted.
        if ((!endOfStreamRecord && !record.withinBuffer) || !record.lengthsAgree()) {
            status = WEXLOR_INVALID_RECORD;
            continue;
        }
        try {
            if (endOfStreamRecord) {
                // With the every-frame option the groups still open leave ahead of it.
                collator.giveUpOpenGroups(1);
                queue_.push(kEndOfStreamKey, kEndOfStreamRef, record.size);
                std::memcpy(endOfStreamHeader_, record.start, WEXLOR_RECORD_HEADER_SIZE);
                --receivedFrames_;  // an accepted end of stream is not counted
                endOfStream_ = true;
                *endOfStreamOut = 1;
                consumed += record.size;
                break;
            }
            switch (collator.offer(record)) {
                case CollationOutcome::kTaken:
                    ++collatedFrames_;
                    collatedBytes_ += record.size;
                    consumed += record.size;
                    break;
                case CollationOutcome::kRefused:
                    // A frame without a SOME/IP message: refused, or kept with its verdict.
                    if constexpr (!kKeepEveryFrame) {
                        status = WEXLOR_INVALID_RECORD;
                        break;
                    }
                    queueRecord<kKeepEveryFrame, Verdict::kNoSomeIp>(record);
                    consumed += record.size;
                    break;
                case CollationOutcome::kPassed:
                    queueRecord<kKeepEveryFrame, Verdict::kReleased>(record);
                    consumed += record.size;
                    break;
            }
        } catch (...) {
            // Out of memory (nothing else is thrown here, but anything else is handled the same
            // way): like a full queue, this record and the rest of the buffer are not accepted.
            // Nothing of the record was kept.
            status = WEXLOR_QUEUE_FULL;
            break;
        }
    }
    compactArena();
    queue_.trim();
    collator.trim();
    return status;
}

template <class Collator>
WexlorStatus Stream::insertThrough(const uint8_t* buffer, uint64_t bufferSize,
                                   uint8_t* endOfStreamOut, uint64_t* bytesConsumed,
                                   Collator& collator) {
    return keepEveryFrame_
               ? insertWith<true>(buffer, bufferSize, endOfStreamOut, bytesConsumed, collator)
               : insertWith<false>(buffer, bufferSize, endOfStreamOut, bytesConsumed, collator);
}

}  // namespace wexlor
