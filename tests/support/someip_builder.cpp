/*
 * Serialises SOME/IP specs field by field in big-endian order and wraps the result in UDP, IP and
 * a frame record. The TP helpers only prepare specs; someIpMessage turns each into bytes and
 * decides from the message type whether a TP header is written.
 */
#include "support/someip_builder.h"

#include <algorithm>
#include <cstddef>

namespace wexlor::test {
namespace {

void put16(Bytes& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}
void put32(Bytes& out, uint32_t v) {
    put16(out, static_cast<uint16_t>(v >> 16));
    put16(out, static_cast<uint16_t>(v));
}

}  // namespace

Bytes someIpMessage(const SomeIpSpec& spec) {
    const bool tp = (spec.messageType & 0x20) != 0;
    // Length counts what follows the Length field: 8 more header bytes, 4 for a TP header, then
    // the payload. A TP message with 32 payload bytes gets 44. A length set in the spec wins
    // unchecked, which lets a test build a message with a wrong one.
    const uint32_t length = spec.length.value_or(
        static_cast<uint32_t>(8 + (tp ? 4 : 0) + spec.payload.size()));
    Bytes out;
    put16(out, spec.serviceId);
    put16(out, spec.methodId);
    put32(out, length);
    put16(out, spec.clientId);
    put16(out, spec.sessionId);
    out.push_back(spec.protocolVersion);
    out.push_back(spec.interfaceVersion);
    out.push_back(spec.messageType);
    out.push_back(spec.returnCode);
    // The offset units fill the upper 28 bits and the flags the lower 4: byte offset 1392 is 87
    // units, and with the more flag the word is 0x571.
    if (tp) put32(out, (spec.tpOffsetUnits << 4) | (spec.tpFlags & 0x0F));
    append(out, spec.payload);
    return out;
}

SomeIpSpec tpSegment(uint32_t byteOffset, bool more, Bytes payload) {
    SomeIpSpec spec;
    // Has bit 0x20 set, without which someIpMessage would leave the TP header out.
    spec.messageType = 0x22;
    // Offsets travel in units of 16 bytes; a remainder is lost in the division.
    spec.tpOffsetUnits = byteOffset / 16;
    spec.tpFlags = more ? 1 : 0;
    spec.payload = std::move(payload);
    return spec;
}

std::vector<SomeIpSpec> tpSegments(const Bytes& messagePayload, uint32_t segmentSize,
                                   const SomeIpSpec& base) {
    std::vector<SomeIpSpec> segments;
    // An empty payload still yields one segment, through segments.empty(). segmentSize must be
    // above 0 for the loop to advance, and a multiple of 16 for exact offsets. With 40 bytes and
    // size 16, the segments hold 16, 16 and 8 bytes at units 0, 1 and 2, and only the last has
    // flag 0.
    for (std::size_t at = 0; at < messagePayload.size() || segments.empty(); at += segmentSize) {
        const std::size_t end = std::min(messagePayload.size(), at + segmentSize);
        // The message type comes from base, so base needs bit 0x20 for the offset and flags to
        // reach the wire.
        SomeIpSpec spec = base;
        spec.tpOffsetUnits = static_cast<uint32_t>(at / 16);
        spec.tpFlags = end < messagePayload.size() ? 1 : 0;
        spec.payload.assign(messagePayload.begin() + static_cast<std::ptrdiff_t>(at),
                            messagePayload.begin() + static_cast<std::ptrdiff_t>(end));
        segments.push_back(spec);
    }
    return segments;
}

Bytes someIpRecord(uint64_t timestamp, const SomeIpSpec& spec, const Ipv4Spec& ip,
                   uint32_t recordFlags) {
    return frameRecordOf(timestamp, ipv4UdpFrame(someIpMessage(spec), ip), false, recordFlags);
}

Bytes someIpIpv6Record(uint64_t timestamp, const SomeIpSpec& spec) {
    const Bytes l3 = ipv6Packet({}, udpDatagram(someIpMessage(spec)));
    return frameRecordOf(timestamp, encapsulate(kEtherTypeIpv6Value, l3));
}

}  // namespace wexlor::test
