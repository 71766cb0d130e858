// Retrieval from the front of the output queue into a caller's buffer, and the drain that moves
// completed groups into the queue.
#include "api/preprocessing_context.h"
#include "pipeline/retrieval_accounting_error.h"

namespace wexlor {

void PreprocessingContext::retrieveFrames(uint8_t* buffer, uint64_t bufferSize, bool singleRecord,
                                          uint64_t* bytesWritten) {
    // The lowWatermark records with the largest keys stay behind until the stream has ended.
    int64_t allowance = static_cast<int64_t>(static_cast<uint64_t>(outputQueue.size()) - lowWatermark);
    // *bytesWritten is kept current, so that a record in the caller's buffer is always reported.
    uint64_t& taken = *bytesWritten;
    taken = 0;
    uint8_t* position = buffer;
    while (!outputQueue.empty()) {
        if (allowance <= 0 && !endOfStream) break;
        const EthernetContainer& frame = outputQueue.front();
        const uint64_t size = frame.recordSize();
        // A record that does not fit ends the call; no later, smaller record is tried.
        if (size > bufferSize - taken) break;
        position = frame.serialize(position);
        outputQueue.popFront();
        taken += size;
        if (singleRecord) break;
        // After the end of stream the allowance limits nothing; counting it down then could
        // run below the smallest int64_t when lowWatermark is 2^63 or more.
        if (!endOfStream) --allowance;
    }
    if (queuedBytes < taken) throw RetrievalAccountingError(taken);
    queuedBytes -= taken;
}

void PreprocessingContext::drainCompletedFrames(CompletedFrames& source) {
    if (source.empty()) return;
    outputQueue.reserve(source.size());  // after this, no push below can throw
    for (auto& [key, frame] : source.elements()) queueFrame(key, frame);
    source.clear();
}

}  // namespace wexlor
