// Collation of SOME/IP-TP segments (mode 1): the segment records of one message are held back
// until the payload of the whole message is present, then leave together, in offset order,
// under the timestamp of the lowest-offset segment.
#pragma once

#include "pipeline/collation_outcome.h"
#include "pipeline/group_collator.h"
#include "pipeline/record_split.h"
#include "pipeline/tp_segment_key.h"

namespace wexlor {

class SomeIpTpCollator : public GroupCollator<TpSegmentKey> {
public:
    using GroupCollator::GroupCollator;

    // Looks at the SOME/IP messages of the record's UDP payload. Takes the record when it is an
    // IPv4 UDP frame whose first message is a SOME/IP-TP segment; refuses a UDP frame that holds
    // no message at all (UDP Length of 8 or less, or a payload of 1 to 15 bytes); passes every
    // other record, malformed SOME/IP data included. The Session ID is part of the key, so the
    // segments of two messages of one sender never mix, whatever their order. The record's frame
    // bytes must lie in the buffer. On bad_alloc nothing changed and the record was not taken.
    // First gives up the open groups that the window of the last `window` records offered has
    // left behind (see GroupCollator).
    CollationOutcome offer(const RecordView& record, RecordArena& arena, OutputQueue& queue,
                           uint64_t window);
};

}  // namespace wexlor
