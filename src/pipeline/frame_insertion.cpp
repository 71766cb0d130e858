// Insertion of a buffer of records into the output queue, through the collation step of the
// stream's mode.
//
// Records are handled one by one in buffer order; a container (the record's one heap copy) is
// made only for a record that is going to be accepted, so a refused rest of a buffer costs no
// copying when the host offers it again.
#include <new>

#include "api/preprocessing_context.h"
#include "pipeline/collation_step.h"
#include "pipeline/record_split.h"

namespace wexlor {
namespace {

std::unique_ptr<EthernetContainer> makeFrame(RecordPool& pool, const RecordView& record) {
    return record.header.isEndOfStream()
               ? EthernetContainer::createEndOfStream(record.header)
               : EthernetContainer::create(record.header, record.start + kRecordHeaderSize, true,
                                           &pool);
}

CollationOutcome offerToCollator(PreprocessingContext& context,
                                 std::unique_ptr<EthernetContainer>& frame) {
    switch (context.mode) {
        case kModeSomeIpTp: return offerSomeIpSegment(context, frame);
        case kModeIpv4Fragments: return offerIpv4Fragment(context, frame);
        default: return CollationOutcome::kPassed;
    }
}

}  // namespace

WexlorStatus PreprocessingContext::insertFrames(const uint8_t* buffer, uint64_t bufferSize,
                                                uint8_t* endOfStreamOut, uint64_t* bytesConsumed) {
    if (endOfStream) flushBuffers();
    // A group whose drain ran out of memory earlier is still waiting; move it on first.
    try {
        drainCompletedFrames(ipCompletedFrames);
        drainCompletedFrames(tpCompletedFrames);
    } catch (...) {
        // Out of memory: it stays where it is and is tried again with the next group or call.
    }

    // The out-parameters are kept current as records are accepted, so that they are right
    // however the call ends.
    WexlorStatus status = kOk;
    uint64_t& consumed = *bytesConsumed;
    auto accept = [&](uint64_t size) {
        consumed += size;
        ++receivedFrames;
    };
    auto acceptCollated = [&](uint64_t size) {
        ++collatedFrames;
        collatedBytes += size;
        accept(size);
    };
    auto refuse = [&](WexlorStatus why) {
        status = why;
        ++receivedFrames;
    };

    RecordSplit split = splitRecords(buffer, bufferSize);
    RecordView record;
    while (split.next(record)) {
        if (outputQueue.size() >= highWatermark) {
            refuse(kQueueFull);
            continue;
        }
        const bool endOfStreamRecord = record.header.isEndOfStream();
        // An end-of-stream record is taken even when it runs past the buffer: nothing of it is
        // read beyond its header. A record whose lengths disagree cannot be trusted.
        if ((!endOfStreamRecord && !record.withinBuffer) || !record.lengthsAgree()) {
            refuse(kInvalidRecord);
            continue;
        }

        std::unique_ptr<EthernetContainer> frame;
        bool offered = false;
        try {
            frame = makeFrame(recordPool, record);
            if (endOfStreamRecord) {
                // A group whose drain ran out of memory must be queued before the end of
                // stream: retrieval does not drain, and the reset after it would discard it.
                drainCompletedFrames(ipCompletedFrames);
                drainCompletedFrames(tpCompletedFrames);
                queueFrame(kEndOfStreamKey, frame);
                endOfStream = true;
                *endOfStreamOut = 1;
                consumed += record.size;  // not counted in receivedFrames
                break;
            }
            CollationOutcome outcome = CollationOutcome::kPassed;
            if (mode == kModeSomeIpTp || mode == kModeIpv4Fragments) {
                offered = true;
                outcome = offerToCollator(*this, frame);
            }
            switch (outcome) {
                case CollationOutcome::kTaken:
                    acceptCollated(record.size);
                    break;
                case CollationOutcome::kRefused:
                    refuse(kInvalidRecord);
                    break;
                case CollationOutcome::kPassed:
                    queueFrame(record.header.timestamp, frame);
                    accept(record.size);
                    break;
            }
        } catch (...) {
            // Out of memory (nothing else is thrown here, but anything else is handled the same
            // way): like a full queue, this record and the rest of the buffer are not accepted,
            // unless the collator had already taken the record into its keeping.
            if (offered && frame == nullptr) {
                acceptCollated(record.size);
                status = kQueueFull;
            } else {
                refuse(kQueueFull);
            }
            break;
        }
    }
    return status;
}

}  // namespace wexlor
