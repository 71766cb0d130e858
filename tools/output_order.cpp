#include "output_order.h"

#include <algorithm>

#include "unit_index.h"

namespace wexlor_cli {
namespace {

// The first unit stamped after `timestamp` in a run of units whose timestamps rise.
template <typename Units>
auto firstAfter(const Units& units, uint64_t timestamp) {
    return std::upper_bound(
        units.begin(), units.end(), timestamp,
        [](uint64_t time, const OutputOrder::InOrder& unit) { return time < unit.key.timestamp; });
}

}  // namespace

uint64_t OutputOrder::inOrderAfter(uint64_t timestamp) const {
    if (recentCount_ != 0 && timestamp >= recent(0).key.timestamp) {
        // The first recent unit stamped after it (there is one: the newest is).
        std::size_t low = 0;
        std::size_t high = recentCount_ - 1;
        while (low < high) {
            const std::size_t middle = low + (high - low) / 2;
            if (recent(middle).key.timestamp > timestamp) {
                high = middle;
            } else {
                low = middle + 1;
            }
        }
        return framesInOrder_ - recent(low).framesBefore;
    }
    const auto after = firstAfter(checkpoints_, timestamp);
    return framesInOrder_ - (after == checkpoints_.begin() ? 0 : std::prev(after)->framesBefore);
}

void OutputOrder::noteInOrder() {
    const InOrder unit{unit_, framesInOrder_};
    if (index_ != nullptr) index_->append(unit);
    if (unitsInOrder_++ % kCheckpointEvery == 0) checkpoints_.push_back(unit);
    if (recentCount_ < kRecentUnits) {
        recent_[(recentStart_ + recentCount_++) & (kRecentUnits - 1)] = unit;
    } else {
        recent_[recentStart_] = unit;
        recentStart_ = (recentStart_ + 1) & (kRecentUnits - 1);
    }
}

void OutputOrder::placeLate() {
    // Frames stamped after this one that came out before it: in order, and late ones, counted
    // in their tree.
    const uint64_t lateAfter = late_.size() - late_.order_of_key({unit_.timestamp, UINT64_MAX});
    const uint64_t lateness = inOrderAfter(unit_.timestamp) + lateAfter;
    if (lateness > counts_.largestLateness) counts_.largestLateness = lateness;
}

void OutputOrder::noteLateFrame() {
    late_.insert({unit_.timestamp, counts_.lateFrames});
    ++counts_.lateFrames;
}

}  // namespace wexlor_cli
