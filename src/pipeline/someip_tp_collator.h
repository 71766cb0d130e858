// Collation of SOME/IP-TP segments: the segment frames of one message are held back until the
// payload of the whole message is present, then leave together, in offset order, under the
// timestamp of the lowest-offset segment.
#pragma once

#include <memory>

#include "frames/ethernet_container.h"
#include "frames/someip_message.h"

namespace wexlor {

struct PreprocessingContext;

// Files the segment frame under its Service, Method and Client ID and IPv4 destination, and
// returns true when it completed its message, whose frames are then in tpCompletedFrames and
// whose entry has been removed. A segment with another Session ID than its entry's starts the
// entry afresh, discarding what was collected before.
//
// Requires an IPv4 UDP frame whose first message, `first`, is a SOME/IP-TP segment. On return,
// and on bad_alloc once the frame has been stored, `frame` is empty; on bad_alloc before that,
// nothing has changed and the caller still owns `frame`.
bool collateTpSegment(PreprocessingContext& context, std::unique_ptr<EthernetContainer>& frame,
                      const SomeIpMessage& first);

}  // namespace wexlor
