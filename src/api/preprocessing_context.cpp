#include "api/preprocessing_context.h"

namespace wexlor {

PreprocessingContext::PreprocessingContext(uint64_t low, uint64_t high, uint32_t streamMode) noexcept
    : mode(streamMode), lowWatermark(low), highWatermark(high) {}

PreprocessingContext::~PreprocessingContext() {
    // The store must survive optimisation: it is what tells a stale handle from a live one for
    // as long as the memory is not reused.
    *static_cast<volatile uint64_t*>(&magic) = 0;
}

void PreprocessingContext::flushBuffers() noexcept {
    tpSegmentTable.clear();
    tpCompletedFrames.clear();
    ipFragmentTable.clear();
    ipCompletedFrames.clear();
    outputQueue.clear();
    recordPool.releaseIdle();
    collatedFrames = 0;
    collatedBytes = 0;
    queuedBytes = 0;
    endOfStream = false;
}

void PreprocessingContext::queueFrame(uint64_t key, OutputQueue::Frame& frame) {
    const uint64_t size = frame->recordSize();
    outputQueue.push(key, frame);
    queuedBytes += size;
}

}  // namespace wexlor
