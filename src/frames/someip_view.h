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

struct SomeIpHeader {
    uint16_t serviceId = 0;
    uint16_t methodId = 0;  // all 16 bits, the event bit included
    uint32_t length = 0;    // bytes behind the Length field, to the end of the message
    uint16_t clientId = 0;
    uint16_t sessionId = 0;
    uint8_t protocolVersion = 0;
    uint8_t interfaceVersion = 0;
    uint8_t messageType = 0;
    uint8_t returnCode = 0;
    uint32_t tpOffset = 0;  // segment offset in units of 16 bytes; 0 without TP header
    uint8_t tpFlags = 0;    // low 4 bits of the TP header; 0 without TP header
    uint32_t payloadOffset = 0;  // from the message's start: 16, or 20 behind a TP header

    bool isTpSegment() const noexcept { return (messageType & kSomeIpTpMessageTypeBit) != 0; }
    uint64_t size() const noexcept { return uint64_t{kSomeIpLengthFieldEnd} + length; }
};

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
SomeIpContent readSomeIpContent(const IpView& frame, SomeIpHeader* first, uint64_t* udpOffset) noexcept;

}  // namespace wexlor
