// Collation of IPv4 fragments (mode 3): the fragment records of one UDP datagram are held back
// until the payload of the whole datagram is present, then leave together, in offset order,
// under the timestamp of the lowest-offset fragment.
#pragma once

#include "pipeline/collation_outcome.h"
#include "pipeline/group_collator.h"
#include "pipeline/ipv4_fragment_key.h"
#include "pipeline/record_split.h"

namespace wexlor {

class Ipv4FragmentCollator : public GroupCollator<IpFragmentKey> {
public:
    using GroupCollator::GroupCollator;

    // Takes the record when its frame is a fragment of an IPv4 datagram whose header names UDP
    // and that does not have Don't Fragment set; passes every other record. The record's frame
    // bytes must lie in the buffer. On bad_alloc nothing changed and the record was not taken.
    // First gives up the open groups that the window of the last `window` records offered has
    // left behind (see GroupCollator).
    CollationOutcome offer(const RecordView& record, RecordArena& arena, OutputQueue& queue,
                           uint64_t window);
};

}  // namespace wexlor
