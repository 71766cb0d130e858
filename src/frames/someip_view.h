// Reading SOME/IP message headers in place, without copying and without throwing.
//
// A UDP payload holds SOME/IP messages back to back. The walk checks every message (Protocol
// Version 1, Interface Version 1 or 2, a Length that covers the message's own header and stays
// inside the payload); a tail of 1 to 15 bytes behind the last message is ignored. No byte
// outside the payload, nor outside the message being read, is ever read.
#pragma once

#include <cstdint>

#include "frames/ip_view.h"
#include "frames/someip_header.h"

namespace wexlor {

// Reads and checks the message that starts at `message`, with `remaining` bytes from there to
// the end of the payload (at least 16). False when the message is malformed.
bool readSomeIpHeader(const uint8_t* message, uint64_t remaining, SomeIpHeader& header) noexcept;

// Walks the messages that stand back to back in the `size` bytes at data, in order, calling
// visit(message, header) for each well-formed one. Returns false at the first malformed message
// (the ones before it have been visited), true when the walk reached the end or a short tail.
template <class Visit>
bool walkSomeIpMessages(const uint8_t* data, uint64_t size, Visit&& visit) {
    uint64_t position = 0;
    SomeIpHeader header;
    while (size - position >= kSomeIpHeaderSize) {
        const uint8_t* const message = data + position;
        if (!readSomeIpHeader(message, size - position, header)) return false;
        visit(message, header);
        position += header.size();
    }
    return true;
}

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
