#include "group_counter.h"

namespace wexlor_cli {

void GroupCounter::released(const uint8_t*, const WexlorRecordHeader& header) {
    const bool continued = (header.recordFlags & WEXLOR_CONTINUATION_FLAG) != 0;
    if (continued) {
        if (!previousContinued_) {
            ++counts_.groupsCollated;
            ++counts_.framesInGroups;  // the group's first piece, the frame before
        }
        ++counts_.framesInGroups;
    }
    previousContinued_ = continued;
}

}  // namespace wexlor_cli
