#include "output_order.h"

#include <algorithm>

namespace wexlor_cli {

bool OutputOrder::place(const WexlorRecordHeader& header) {
    if ((header.recordFlags & WEXLOR_CONTINUATION_FLAG) == 0) {
        unit_ = {header.timestamp, header.reserved24};
        // Equal timestamps are in order whatever their arrival: the library gives a group out
        // under its first piece's time when it completes, after frames of that time that came
        // while it was open.
        unitLate_ = !inOrder_.empty() && unit_.timestamp < inOrder_.back().key.timestamp;
        if (unitLate_) {
            // Frames of units in order stamped after this one were written before it.
            const auto after = std::upper_bound(inOrder_.begin(), inOrder_.end(), unit_,
                                                [](const UnitKey& key, const InOrder& unit) {
                                                    return key.timestamp < unit.key.timestamp;
                                                });
            // Late frames stamped after it that came out before it count too.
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
