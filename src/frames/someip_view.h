// Reading SOME/IP message headers in place, without copying and without throwing.
//
// A UDP payload holds SOME/IP messages back to back. The walk checks every message as the
// parser does (Protocol Version 1, Interface Version 1 or 2, a Length that covers the message's
// own header and stays inside the payload) and hands back the first message's header; a tail of
// 1 to 15 bytes behind the last message is ignored. No byte outside the payload, nor outside the
// message being read, is ever read.
#pragma once

#include <cstdint>

#include "frames/ip_view.h"
#include "frames/someip_message.h"

namespace wexlor {

// Reads and checks the message that starts at `message`, with `remaining` bytes from there to
// the end of the payload (at least 16). False when the message is malformed.
bool readSomeIpHeader(const uint8_t* message, uint64_t remaining, SomeIpHeader& header) noexcept;

enum class SomeIpContent {
    kNoUdp,      // not an IP frame holding a whole UDP header (past one AH)
    kNoMessage,  // UDP Length of 8 or less, or a payload too short for one message
    kMalformed,  // a message fails its checks, or the UDP Length claims more than the frame holds
    kMessages,   // at least one message, all of them well formed
};

// What the UDP payload of the frame holds; with kMessages, *first is its first message and
// *udpOffset where the UDP header starts, from the layer-3 start.
SomeIpContent readSomeIpContent(const IpView& frame, SomeIpHeader* first,
                                uint64_t* udpOffset) noexcept;

}  // namespace wexlor
