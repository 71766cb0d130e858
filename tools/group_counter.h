// Counting the groups in the library's output as the datagrams and messages it completed: a
// frame without WEXLOR_CONTINUATION_FLAG followed by frames that carry it. The library gives a
// group's pieces out back to back in offset order, so a run of flagged frames belongs to the
// frame before it. (Only when a retrieval stops inside a group and a frame later than --low
// allowed comes out before the group's rest is that rest counted as a group of its own.)
#pragma once

#include <cstdint>

#include "record_events.h"
#include "run_counts.h"

namespace wexlor_cli {

class GroupCounter : public RecordEvents {
public:
    explicit GroupCounter(RunCounts& counts) : counts_(counts) {}

    void released(const uint8_t* record, const WexlorRecordHeader& header) override;

private:
    RunCounts& counts_;
    bool previousContinued_ = false;
};

}  // namespace wexlor_cli
