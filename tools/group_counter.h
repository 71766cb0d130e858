// Counting the datagrams and messages the library completed, from what came out and its counters
// alone. Every record handed to a collator either comes out with its group or never comes out,
// and every group comes out as one piece at offset 0 followed by pieces that carry
// WEXLOR_CONTINUATION_FLAG. So the records that came out of a collator are the library's
// collatedFrames less those that never came out, and the groups are those less the flagged
// frames. (A SOME/IP-TP message of a single segment is a group of one piece.)
#pragma once

#include <cstdint>

#include "record_events.h"
#include "run_counts.h"

namespace wexlor_cli {

class GroupCounter : public RecordEvents {
public:
    void released(const uint8_t*, const WexlorRecordHeader& header) override {
        if ((header.recordFlags & WEXLOR_CONTINUATION_FLAG) != 0) ++continued_;
    }
    // At the end: collatedFrames from the library, framesHeld from the kept copies.
    void count(RunCounts& counts) const {
        const uint64_t released = counts.collatedFrames > counts.framesHeld
                                      ? counts.collatedFrames - counts.framesHeld
                                      : 0;
        counts.framesInGroups = released;
        counts.groupsCollated = released > continued_ ? released - continued_ : 0;
    }

private:
    uint64_t continued_ = 0;
};

}  // namespace wexlor_cli
