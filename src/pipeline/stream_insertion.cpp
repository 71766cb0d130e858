// Insertion of a buffer of records, through the collation step of the stream's mode.
//
// Records are handled one by one in buffer order. A record's frame is looked at in the caller's
// buffer, and its bytes are stored in the arena only once it is going to be accepted, so a
// refused rest of a buffer costs no copying when the host offers it again.
#include <cstring>

#include "pipeline/record_split.h"
#include "pipeline/stored_record.h"
#include "pipeline/stream.h"

namespace wexlor {

void Stream::queueRecord(const RecordView& record) {
    const std::size_t length = record.storedLength();
    const RecordRef stored = arena_.store(record.start, length);
    try {
        queue_.push(record.header.timestamp, stored, record.size);
    } catch (...) {
        arena_.release(stored, length);
        throw;
    }
}

template <class Collate>
WexlorStatus Stream::insertWith(const uint8_t* buffer, uint64_t bufferSize, uint8_t* endOfStreamOut,
                                uint64_t* bytesConsumed, Collate&& collate) {
    if (endOfStream_) reset(true);
    WexlorStatus status = WEXLOR_OK;
    uint64_t& consumed = *bytesConsumed;
    RecordSplit split = splitRecords(buffer, bufferSize);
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
                queue_.push(kEndOfStreamKey, kEndOfStreamRef, record.size);
                std::memcpy(endOfStreamHeader_, record.start, WEXLOR_RECORD_HEADER_SIZE);
                --receivedFrames_;  // an accepted end of stream is not counted
                endOfStream_ = true;
                *endOfStreamOut = 1;
                consumed += record.size;
                break;
            }
            switch (collate(record)) {
                case CollationOutcome::kTaken:
                    ++collatedFrames_;
                    collatedBytes_ += record.size;
                    consumed += record.size;
                    break;
                case CollationOutcome::kRefused:
                    status = WEXLOR_INVALID_RECORD;
                    break;
                case CollationOutcome::kPassed:
                    queueRecord(record);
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
    ipv4_.trim();
    someIpTp_.trim();
    return status;
}

WexlorStatus Stream::insertOrdered(const uint8_t* buffer, uint64_t bufferSize,
                                   uint8_t* endOfStreamOut, uint64_t* bytesConsumed) {
    return insertWith(buffer, bufferSize, endOfStreamOut, bytesConsumed,
                      [](const RecordView&) { return CollationOutcome::kPassed; });
}

WexlorStatus Stream::insertIpv4Fragments(const uint8_t* buffer, uint64_t bufferSize,
                                         uint8_t* endOfStreamOut, uint64_t* bytesConsumed) {
    return insertWith(
        buffer, bufferSize, endOfStreamOut, bytesConsumed,
        [this](const RecordView& r) { return ipv4_.offer(r, arena_, queue_, highWatermark_); });
}

WexlorStatus Stream::insertSomeIpTp(const uint8_t* buffer, uint64_t bufferSize,
                                    uint8_t* endOfStreamOut, uint64_t* bytesConsumed) {
    return insertWith(
        buffer, bufferSize, endOfStreamOut, bytesConsumed,
        [this](const RecordView& r) { return someIpTp_.offer(r, arena_, queue_, highWatermark_); });
}

}  // namespace wexlor
