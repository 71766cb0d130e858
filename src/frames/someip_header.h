// The header of one SOME/IP message, as read in place from a UDP payload.
//
// Every header field is kept as it was read, whatever the message type; a SOME/IP-TP segment
// also has its 4-byte TP header decoded.
#pragma once

#include <cstdint>

namespace wexlor {

// Bytes of the SOME/IP header up to and including the Return Code.
inline constexpr uint32_t kSomeIpHeaderSize = 16;
// The Length field counts the bytes behind itself: 8 more header bytes, then the rest.
inline constexpr uint32_t kSomeIpLengthFieldEnd = 8;
inline constexpr uint32_t kSomeIpTpHeaderSize = 4;
// Message Type bit of a SOME/IP-TP segment.
inline constexpr uint8_t kSomeIpTpMessageTypeBit = 0x20;
// TP flags bit: more segments of the message follow.
inline constexpr uint8_t kSomeIpTpMoreSegments = 0x01;
// A segment's offset is given in units of this many bytes.
inline constexpr uint32_t kSomeIpTpOffsetUnit = 16;

// The 16-byte header of a SOME/IP message, and its TP header when it is a segment.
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
    uint32_t tpOffset = 0;       // segment offset in units of 16 bytes; 0 without TP header
    uint8_t tpFlags = 0;         // low 4 bits of the TP header; 0 without TP header
    uint32_t payloadOffset = 0;  // from the message's start: 16, or 20 behind a TP header

    bool isTpSegment() const noexcept { return (messageType & kSomeIpTpMessageTypeBit) != 0; }
    uint64_t size() const noexcept { return uint64_t{kSomeIpLengthFieldEnd} + length; }
};

}  // namespace wexlor
