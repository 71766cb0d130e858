// The collation step through which insertion offers a record to the collator of its mode.
//
// Contract of a step: it either takes the frame (leaving `frame` empty) or leaves it with the
// caller. If it throws (std::bad_alloc), the frame is in exactly one place: still in `frame`
// with nothing else changed, or in the collator's keeping, in which case `frame` is empty.
#pragma once

#include <memory>

#include "frames/ethernet_container.h"

namespace wexlor {

struct PreprocessingContext;

enum class CollationOutcome {
    kTaken,    // the collator keeps the frame (and has drained any group it completed)
    kRefused,  // refuse the record with kInvalidRecord; the caller keeps the frame
    kPassed,   // not for this collator: the caller queues the frame
};

// Mode 3: IPv4 UDP fragments without DF.
CollationOutcome offerIpv4Fragment(PreprocessingContext& context,
                                   std::unique_ptr<EthernetContainer>& frame);
// Mode 1: frames whose first SOME/IP message is a SOME/IP-TP segment over IPv4 UDP.
CollationOutcome offerSomeIpSegment(PreprocessingContext& context,
                                    std::unique_ptr<EthernetContainer>& frame);

}  // namespace wexlor
