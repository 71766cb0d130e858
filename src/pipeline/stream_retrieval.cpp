// Retrieval from the front of the output queue into a caller's buffer: one copy of each
// record's stored bytes.
#include <cstring>

#include "frames/frame_record_header.h"
#include "pipeline/retrieval_accounting_error.h"
#include "pipeline/stored_record.h"
#include "pipeline/stream.h"

namespace wexlor {

void Stream::retrieve(uint8_t* buffer, uint64_t bufferSize, bool singleRecord,
                      uint64_t* bytesWritten) {
    // The lowWatermark records with the largest keys stay behind until the stream has ended.
    int64_t allowance = static_cast<int64_t>(static_cast<uint64_t>(queue_.size()) - lowWatermark_);
    uint64_t& taken = *bytesWritten;
    taken = 0;
    // Read once: the copies below could, as far as the compiler knows, change the member.
    const bool ended = endOfStream_;
    bool lastContinued = false;  // the record taken last is continued by the next of its group
    // Writes the front record when the allowance and the buffer let it, and takes it off the
    // queue; false when the call ends here.
    auto takeFront = [&](const OutputQueue::Entry& front, auto pop) {
        if (allowance <= 0 && !ended) return false;
        const RecordRef record = front.record;
        const bool continued = front.continued();
        uint8_t* const out = buffer + taken;
        uint64_t span;
        if (isEndOfStream(record)) {
            span = spanOf(endOfStreamHeader_);
            if (span > bufferSize - taken) return false;
            // Its header, then up to 8 zero bytes; the rest of its span is left as it was.
            std::memcpy(out, endOfStreamHeader_, WEXLOR_RECORD_HEADER_SIZE);
            std::memset(out + WEXLOR_RECORD_HEADER_SIZE, 0, endOfStreamZeroBytes(span));
        } else {
            const uint8_t* const stored = arena_.at(record);
            // The next record's header is read as soon as this one is written; start fetching it.
            if (const OutputQueue::Entry* next = queue_.secondInRun();
                next != nullptr && !isEndOfStream(next->record)) {
                __builtin_prefetch(arena_.at(next->record));
            }
            span = spanOf(stored);
            // A record that does not fit ends the call; no later, smaller record is tried.
            if (span > bufferSize - taken) return false;
            // Header and frame bytes as they came (tags and FCS included); the bytes between the
            // frame's end and the end of the span are left as they were.
            const std::size_t length = storedLength(stored);
            std::memcpy(out, stored, length);
            arena_.release(record, length);
        }
        pop();
        lastContinued = continued;
        taken += span;
        if (singleRecord) return false;
        // After the end of stream the allowance limits nothing; counting it down then could
        // run below the smallest int64_t when lowWatermark is 2^63 or more.
        if (!ended) --allowance;
        return true;
    };
    // First the rest of a group begun by an earlier call, then the rest of the queue; nothing
    // joins the held rest while records are taken.
    bool more = true;
    while (more && queue_.holdsGroup()) {
        more = takeFront(queue_.heldFront(), [this] { queue_.popHeld(); });
    }
    while (more && !queue_.unheldEmpty()) {
        more = takeFront(queue_.unheldFront(), [this] { queue_.popUnheld(); });
    }
    // A group begun stays whole: its rest keeps the front against records queued later.
    queue_.keepGroupTogether(lastContinued);
    if (!queue_.takeBytes(taken)) throw RetrievalAccountingError();
}

}  // namespace wexlor
