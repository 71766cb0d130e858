// Reading SOME/IP message headers in place, without copying and without throwing.
//
// A UDP payload holds SOME/IP messages back to back. The walk checks every message (Protocol
// Version 1, Interface Version 1 or 2, a Length that covers the message's own header and stays
// inside the payload); a tail of 1 to 15 bytes behind the last message is ignored. No byte
// outside the payload, nor outside the message being read, is ever read.
#pragma once

#include <cstdint>

#include "frames/byte_order.h"
#include "frames/ip_view.h"
#include "frames/someip_header.h"

namespace wexlor {

// Reads and checks the message that starts at `message`, with `remaining` bytes from there to
// the end of the payload (at least 16). False when the message is malformed. Inline: it is read
// for every record of mode 1.
[[gnu::always_inline]] inline bool readSomeIpHeader(const uint8_t* message, uint64_t remaining,
                                                    SomeIpHeader& h) noexcept {
    // The first 8 bytes say how long the message is. Nothing behind them is read before that
    // length is known to cover the header and to stay inside the range.
    const uint64_t first = loadBigEndian64(message);
    h.serviceId = static_cast<uint16_t>(first >> 48);
    h.methodId = static_cast<uint16_t>(first >> 32);
    h.length = static_cast<uint32_t>(first);
    if (h.length < kSomeIpHeaderSize - kSomeIpLengthFieldEnd) return false;
    // Compared as a remainder, so that no sum can overflow.
    if (h.length > remaining - kSomeIpLengthFieldEnd) return false;
    const uint64_t second = loadBigEndian64(message + kSomeIpLengthFieldEnd);
    h.clientId = static_cast<uint16_t>(second >> 48);
    h.sessionId = static_cast<uint16_t>(second >> 32);
    h.protocolVersion = static_cast<uint8_t>(second >> 24);
    h.interfaceVersion = static_cast<uint8_t>(second >> 16);
    h.messageType = static_cast<uint8_t>(second >> 8);
    h.returnCode = static_cast<uint8_t>(second);
    if (h.protocolVersion != 1) return false;
    if (h.interfaceVersion != 1 && h.interfaceVersion != 2) return false;
    h.tpOffset = 0;
    h.tpFlags = 0;
    h.payloadOffset = kSomeIpHeaderSize;
    if (h.isTpSegment()) {
        if (h.size() < kSomeIpHeaderSize + kSomeIpTpHeaderSize) return false;
        const uint32_t tpHeader = loadBigEndian32(message + kSomeIpHeaderSize);
        h.tpOffset = tpHeader >> 4;
        h.tpFlags = static_cast<uint8_t>(tpHeader & 0x0F);
        h.payloadOffset += kSomeIpTpHeaderSize;
    }
    return true;
}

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
