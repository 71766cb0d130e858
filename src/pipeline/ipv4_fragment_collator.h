// Collation of IPv4 fragments: the fragment frames of one UDP datagram are held back until the
// payload of the whole datagram is present, then leave together, in offset order, under the
// timestamp of the lowest-offset fragment.
#pragma once

#include <memory>

#include "frames/ethernet_container.h"

namespace wexlor {

struct PreprocessingContext;

// Files the fragment under its Identification and destination address and returns true when it
// completed its datagram, whose frames are then in ipCompletedFrames and whose entry has been
// removed (so that a later datagram reusing the Identification is collated afresh). A fragment
// at the offset of a stored one replaces it and counts once.
//
// Requires an IPv4 frame whose header names UDP, that is a fragment without DF. On return `frame` is empty. On
// bad_alloc nothing has changed and the caller still owns `frame`: the step that can complete
// the datagram is made safe before the frame is stored.
bool collateIpv4Fragment(PreprocessingContext& context, std::unique_ptr<EthernetContainer>& frame);

}  // namespace wexlor
