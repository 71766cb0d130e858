// The order of the units as they are written, against the file order (unit_key.h), and the
// figures of the frames the library released later than --low allowed. A unit is late when its
// key is below that of a unit written before it (in a file's first pass, or on a pipe); only
// released units (verdict 0) count in the figures: the frames the library gives up leave at their
// own time by its rule, not late. The figures say how many frames were late, the largest
// lateness in frames (how many frames stamped later were written before it, late ones
// included) and the --low that would have placed them. The units in order have rising keys, so
// a binary search counts those; the late frames are counted in a tree of their own, so that only
// they cost more than a comparison. Both keep bounded memory however long the capture: exact
// counts for the recent units and late frames, every kCheckpointEvery-th beyond them.
#pragma once

#include <ext/pb_ds/assoc_container.hpp>
#include <ext/pb_ds/tree_policy.hpp>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "common/run_counts.h"
#include "order/unit_key.h"

namespace wexlor_cli {

class OutputOrder {
public:
    explicit OutputOrder(RunCounts& counts) : counts_(counts) {}

    // Places the next unit written (or to be written): `frames` records of which the first
    // came out of the library as released (verdict 0) or not. Returns true when it is late.
    bool place(const UnitKey& key, uint64_t frames, bool released);
    // Takes back frames just placed in order that the output could not hold.
    void unplace(uint64_t frames) { framesInOrder_ -= frames; }

    struct InOrder {
        UnitKey key;
        uint64_t framesBefore;  // frames of units in order written before this one
    };

private:
    // The recent units in order, and every kCheckpointEvery-th one of all: lateness within the
    // recent ones is exact, beyond them counted from the checkpoint before (at most that many
    // units too high), so that memory stays bounded however long the capture.
    static constexpr std::size_t kRecentUnits = std::size_t{1} << 16;
    static constexpr uint64_t kCheckpointEvery = 256;

    // Frames in order stamped after `timestamp`.
    uint64_t inOrderAfter(uint64_t timestamp) const;
    const InOrder& recent(std::size_t i) const {
        return recent_[(recentStart_ + i) & (kRecentUnits - 1)];
    }
    void noteInOrder(const UnitKey& key);
    // Late frames stamped after `timestamp`.
    uint64_t lateAfter(uint64_t timestamp) const;
    // Moves the tree's late frames into the checkpoints of late frames, every
    // kCheckpointEvery-th timestamp of the two together.
    void foldLate();

    // The late frames' timestamps (with a number to tell equal ones apart), ordered, with the
    // count of those below any key.
    using LateTree =
        __gnu_pbds::tree<std::pair<uint64_t, uint64_t>, __gnu_pbds::null_type,
                         std::less<std::pair<uint64_t, uint64_t>>, __gnu_pbds::rb_tree_tag,
                         __gnu_pbds::tree_order_statistics_node_update>;

    RunCounts& counts_;
    // A ring of the last kRecentUnits units in order, oldest at recentStart_; timestamps rise.
    std::vector<InOrder> recent_ = std::vector<InOrder>(kRecentUnits);
    std::size_t recentStart_ = 0;
    std::size_t recentCount_ = 0;
    std::vector<InOrder> checkpoints_;
    uint64_t unitsInOrder_ = 0;
    LateTree late_;
    // Sorted timestamps, each standing for kCheckpointEvery late frames folded out of the tree.
    std::vector<uint64_t> lateCheckpoints_;
    uint64_t framesInOrder_ = 0;
    bool placedAny_ = false;
    UnitKey newest_;  // the key of the last unit in order
};

}  // namespace wexlor_cli
