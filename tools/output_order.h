// The order of the frames as they are written, against time order. The frames come in units: a
// frame without WEXLOR_CONTINUATION_FLAG and the flagged pieces that follow it (a collated
// group), each unit at the time of its first frame. A unit stamped before a unit written ahead of
// it is late: the library gave it out later than
// --low allowed (or, on a pipe, it is an unreleased frame written where it became known). The
// figures say how many frames were late, the largest lateness in frames (how many frames
// stamped later were written before it) and the --low that would have placed them.
#pragma once

#include <cstdint>
#include <vector>

#include "run_counts.h"
#include "wexlor/wexlor.h"

namespace wexlor_cli {

struct UnitKey {
    uint64_t timestamp = 0;
    uint64_t arrival = 0;
    bool operator<(const UnitKey& other) const {
        return timestamp != other.timestamp ? timestamp < other.timestamp : arrival < other.arrival;
    }
};

class OutputOrder {
public:
    explicit OutputOrder(RunCounts& counts) : counts_(counts) {}

    // Places the next frame written (or to be written); returns true when its unit is late.
    bool place(const WexlorRecordHeader& header);
    // The key of the unit the frame just placed belongs to.
    const UnitKey& unitKey() const { return unit_; }
    // Takes back the frame just placed in order (the output could not hold it).
    void unplace() { --framesInOrder_; }

    struct InOrder {
        UnitKey key;
        uint64_t framesBefore;  // frames of units in order written before this one
    };
    // The units in order, as written; the frames of each run up to the next one's framesBefore
    // (the last one's up to framesInOrder()).
    const std::vector<InOrder>& units() const { return inOrder_; }
    uint64_t framesInOrder() const { return framesInOrder_; }

private:
    RunCounts& counts_;
    std::vector<InOrder> inOrder_;  // keys rise
    uint64_t framesInOrder_ = 0;
    UnitKey unit_;
    bool unitLate_ = false;
};

}  // namespace wexlor_cli
