#include "output_order.h"

#include <algorithm>

namespace wexlor_cli {

bool OutputOrder::place(const WexlorRecordHeader& header) {
    if ((header.recordFlags & WEXLOR_CONTINUATION_FLAG) == 0) {
        unit_ = {header.timestamp, header.reserved24};
        unitLate_ = !inOrder_.empty() && unit_ < inOrder_.back().key;
        if (unitLate_) {
            // Frames of units in order stamped after this one were written before it.
            const auto after =
                std::upper_bound(inOrder_.begin(), inOrder_.end(), unit_,
                                 [](const UnitKey& key, const InOrder& unit) {
                                     return key < unit.key;
                                 });
            const uint64_t lateness = framesInOrder_ - after->framesBefore;
            if (lateness > counts_.largestLateness) counts_.largestLateness = lateness;
        } else {
            inOrder_.push_back({unit_, framesInOrder_});
        }
    }
    if (unitLate_) {
        ++counts_.lateFrames;
    } else {
        ++framesInOrder_;
    }
    return unitLate_;
}

}  // namespace wexlor_cli
