#include "output_order.h"

#include <algorithm>

namespace wexlor_cli {

bool OutputOrder::place(const WexlorRecordHeader& header) {
    if ((header.recordFlags & WEXLOR_CONTINUATION_FLAG) == 0) {
        unit_ = {header.timestamp, header.reserved24};
        unitLate_ = !inOrder_.empty() && unit_.timestamp < inOrder_.back().key.timestamp;
        if (unitLate_) {
            // Frames stamped after this one that came out before it: of units in order, found
            // by their rising timestamps, and late ones, counted in their tree.
            const auto after = std::upper_bound(inOrder_.begin(), inOrder_.end(), unit_.timestamp,
                                                [](uint64_t timestamp, const InOrder& unit) {
                                                    return timestamp < unit.key.timestamp;
                                                });
            const uint64_t lateAfter =
                late_.size() - late_.order_of_key({unit_.timestamp, UINT64_MAX});
            const uint64_t lateness = framesInOrder_ - after->framesBefore + lateAfter;
            if (lateness > counts_.largestLateness) counts_.largestLateness = lateness;
        } else {
            inOrder_.push_back({unit_, framesInOrder_});
        }
    }
    if (unitLate_) {
        late_.insert({unit_.timestamp, counts_.lateFrames});
        ++counts_.lateFrames;
    } else {
        ++framesInOrder_;
    }
    return unitLate_;
}

}  // namespace wexlor_cli
