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
