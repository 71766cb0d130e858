#include "api/statistics.h"

namespace wexlor {

WexlorStatistics readStatistics(const PreprocessingContext& context) noexcept {
    WexlorStatistics s{};
    s.receivedFrames = context.receivedFrames;
    s.collatedFrames = context.collatedFrames;
    s.collatedBytes = context.collatedBytes;
    s.queuedFrames = context.outputQueue.size();
    s.queuedBytes = context.queuedBytes;
    if (context.endOfStream) {
        s.availableFrames = s.queuedFrames;
    } else {
        // The difference is taken as a signed 64-bit number, as retrieval's allowance is.
        const auto surplus = static_cast<int64_t>(s.queuedFrames - context.lowWatermark);
        s.availableFrames = surplus > 0 ? static_cast<uint64_t>(surplus) : 0;
    }
    return s;
}

}  // namespace wexlor
