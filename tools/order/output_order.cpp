#include "order/output_order.h"

#include <algorithm>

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

bool OutputOrder::place(const UnitKey& key, uint64_t frames, bool released) {
    if (!placedAny_ || newest_ < key) {
        placedAny_ = true;
        newest_ = key;
        noteInOrder(key);
        framesInOrder_ += frames;
        return false;
    }
    if (!released) return true;
    // Frames stamped after this one that were written before it: in order, and late ones,
    // counted in their tree.
    const uint64_t lateness = inOrderAfter(key.timestamp) + lateAfter(key.timestamp);
    if (lateness > counts_.largestLateness) counts_.largestLateness = lateness;
    for (uint64_t frame = 0; frame < frames; ++frame) {
        late_.insert({key.timestamp, counts_.lateFrames});
        ++counts_.lateFrames;
    }
    if (late_.size() >= kRecentUnits) foldLate();
    return true;
}

uint64_t OutputOrder::inOrderAfter(uint64_t timestamp) const {
    if (recentCount_ != 0 && timestamp >= recent(0).key.timestamp) {
        // The first recent unit stamped after it (there is one unless it is the newest's time).
        std::size_t low = 0;
        std::size_t high = recentCount_;
        while (low < high) {
            const std::size_t middle = low + (high - low) / 2;
            if (recent(middle).key.timestamp > timestamp) {
                high = middle;
            } else {
                low = middle + 1;
            }
        }
        return low == recentCount_ ? 0 : framesInOrder_ - recent(low).framesBefore;
    }
    const auto after = firstAfter(checkpoints_, timestamp);
    return framesInOrder_ - (after == checkpoints_.begin() ? 0 : std::prev(after)->framesBefore);
}

uint64_t OutputOrder::lateAfter(uint64_t timestamp) const {
    const uint64_t inTree = late_.size() - late_.order_of_key({timestamp, UINT64_MAX});
    const auto after =
        std::upper_bound(lateCheckpoints_.begin(), lateCheckpoints_.end(), timestamp);
    return inTree + static_cast<uint64_t>(lateCheckpoints_.end() - after) * kCheckpointEvery;
}

void OutputOrder::foldLate() {
    // Both sequences are sorted; a checkpoint weighs kCheckpointEvery frames, a frame of the
    // tree one, and every kCheckpointEvery-th frame of the merged sequence is kept.
    std::vector<uint64_t> folded;
    folded.reserve(lateCheckpoints_.size() + late_.size() / kCheckpointEvery + 1);
    auto checkpoint = lateCheckpoints_.begin();
    auto frame = late_.begin();
    uint64_t weight = 0;
    while (checkpoint != lateCheckpoints_.end() || frame != late_.end()) {
        const bool takeCheckpoint = frame == late_.end() || (checkpoint != lateCheckpoints_.end() &&
                                                             *checkpoint <= frame->first);
        const uint64_t timestamp = takeCheckpoint ? *checkpoint : frame->first;
        const uint64_t before = weight / kCheckpointEvery;
        weight += takeCheckpoint ? kCheckpointEvery : 1;
        for (uint64_t kept = before; kept < weight / kCheckpointEvery; ++kept) {
            folded.push_back(timestamp);
        }
        if (takeCheckpoint) {
            ++checkpoint;
        } else {
            ++frame;
        }
    }
    lateCheckpoints_.swap(folded);
    late_.clear();
}

void OutputOrder::noteInOrder(const UnitKey& key) {
    const InOrder unit{key, framesInOrder_};
    if (unitsInOrder_++ % kCheckpointEvery == 0) checkpoints_.push_back(unit);
    if (recentCount_ < kRecentUnits) {
        recent_[(recentStart_ + recentCount_++) & (kRecentUnits - 1)] = unit;
    } else {
        recent_[recentStart_] = unit;
        recentStart_ = (recentStart_ + 1) & (kRecentUnits - 1);
    }
}

}  // namespace wexlor_cli
