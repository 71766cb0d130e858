// The order of the frames as they are written, against time order. The frames come in units: a
// frame without WEXLOR_CONTINUATION_FLAG and the flagged pieces that follow it (a collated
// group), each unit at the time of its first frame. A unit stamped before a unit written ahead of
// it is late; units of equal time are in order whatever their arrival, as the library gives a
// group out under its first piece's time when it completes, after frames of that time that came
// while it was open: the library gave it out later than
// --low allowed (or, on a pipe, it is an unreleased frame written where it became known). The
// figures say how many frames were late, the largest lateness in frames (how many frames
// stamped later came out before it, late ones included) and the --low that would have placed
// them. The units in order have rising keys, so a binary search counts those; the late frames
// are counted in a tree of their own, so that only they cost more than a comparison.
//
// A flagged frame belongs to the unit before it. The library gives a group's pieces out back to
// back, except when a retrieval stops inside a group at the low watermark and frames pushed
// since, stamped before the group (so late), come out before its rest: the flags cannot tell
// that rest from pieces of the frame before it, so it travels with that frame. Only at a --low
// below the input's lateness can this happen.
#pragma once

#include <ext/pb_ds/assoc_container.hpp>
#include <ext/pb_ds/tree_policy.hpp>

#include <cstdint>
#include <deque>
#include <functional>
#include <utility>
#include <vector>

#include "run_counts.h"
#include "unit_key.h"
#include "wexlor/wexlor.h"

namespace wexlor_cli {

class UnitIndex;

class OutputOrder {
public:
    // index: where the units in order go, for a second pass; null when there is none (a pipe).
    OutputOrder(RunCounts& counts, UnitIndex* index) : counts_(counts), index_(index) {}

    // Places the next frame written (or to be written); returns true when its unit is late.
    bool place(const WexlorRecordHeader& header) {
        if ((header.recordFlags & WEXLOR_CONTINUATION_FLAG) == 0) {
            unit_ = {header.timestamp, header.reserved24};
            unitLate_ = header.timestamp < newest_;
            if (unitLate_) {
                placeLate();
            } else {
                newest_ = header.timestamp;
                noteInOrder();
            }
        }
        if (unitLate_) {
            noteLateFrame();
        } else {
            ++framesInOrder_;
        }
        return unitLate_;
    }
    // The key of the unit the frame just placed belongs to.
    const UnitKey& unitKey() const { return unit_; }
    // Takes back the frame just placed in order (the output could not hold it).
    void unplace() { --framesInOrder_; }

    struct InOrder {
        UnitKey key;
        uint64_t framesBefore;  // frames of units in order written before this one
    };
    uint64_t framesInOrder() const { return framesInOrder_; }

private:
    // The recent units in order, and every kCheckpointEvery-th one of all: lateness within the
    // recent ones is exact, beyond them counted from the checkpoint before (at most that many
    // units too high), so that memory stays bounded however long the capture.
    static constexpr std::size_t kRecentUnits = std::size_t{1} << 16;
    static constexpr uint64_t kCheckpointEvery = 256;

    // Frames in order stamped after `timestamp`.
    uint64_t inOrderAfter(uint64_t timestamp) const;
    // A late unit begins: its lateness.
    void placeLate();
    void noteLateFrame();
    const InOrder& recent(std::size_t i) const {
        return recent_[(recentStart_ + i) & (kRecentUnits - 1)];
    }
    void noteInOrder();

    // The late frames' timestamps (with a number to tell equal ones apart), ordered, with the
    // count of those below any key.
    using LateTree =
        __gnu_pbds::tree<std::pair<uint64_t, uint64_t>, __gnu_pbds::null_type,
                         std::less<std::pair<uint64_t, uint64_t>>, __gnu_pbds::rb_tree_tag,
                         __gnu_pbds::tree_order_statistics_node_update>;

    RunCounts& counts_;
    UnitIndex* const index_;
    // A ring of the last kRecentUnits units in order, oldest at recentStart_; timestamps rise.
    std::vector<InOrder> recent_ = std::vector<InOrder>(kRecentUnits);
    std::size_t recentStart_ = 0;
    std::size_t recentCount_ = 0;
    std::vector<InOrder> checkpoints_;
    uint64_t unitsInOrder_ = 0;
    LateTree late_;
    uint64_t framesInOrder_ = 0;
    UnitKey unit_;
    bool unitLate_ = false;
    uint64_t newest_ = 0;  // the timestamp of the last unit in order
};

}  // namespace wexlor_cli
