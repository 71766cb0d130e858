#include "builders/someip.h"

#include <cstddef>
#include <utility>

#include "builders/ethernet.h"
#include "builders/record.h"

namespace wexlor::builders {

Bytes someIpMessage(const SomeIpSpec& fields) {
    const bool tp = (fields.messageType & 0x20) != 0;
    const uint32_t length =
        fields.length.value_or(static_cast<uint32_t>(8 + (tp ? 4 : 0) + fields.payload.size()));
    Bytes out;
    out.reserve(16 + (tp ? 4 : 0) + fields.payload.size());
    appendBe16(out, fields.serviceId);
    appendBe16(out, fields.methodId);
    appendBe32(out, length);
    appendBe16(out, fields.clientId);
    appendBe16(out, fields.sessionId);
    out.push_back(fields.protocolVersion);
    out.push_back(fields.interfaceVersion);
    out.push_back(fields.messageType);
    out.push_back(fields.returnCode);
    if (tp) appendBe32(out, (fields.tpOffsetUnits << 4) | (fields.tpFlags & 0x0F));
    append(out, fields.payload);
    return out;
}

SomeIpSpec tpSegment(uint32_t byteOffset, bool more, Bytes payload) {
    SomeIpSpec fields;
    fields.messageType = 0x22;
    fields.tpOffsetUnits = byteOffset / 16;
    fields.tpFlags = more ? 1 : 0;
    fields.payload = std::move(payload);
    return fields;
}

std::vector<SomeIpSpec> tpSegments(const Bytes& messagePayload, uint32_t segmentSize,
                                   const SomeIpSpec& base) {
    std::vector<SomeIpSpec> segments;
    forEachPiece(messagePayload, segmentSize, [&](Bytes part, std::size_t offset, bool more) {
        SomeIpSpec fields = base;
        fields.tpOffsetUnits = static_cast<uint32_t>(offset / 16);
        fields.tpFlags = more ? 1 : 0;
        fields.payload = std::move(part);
        segments.push_back(std::move(fields));
    });
    return segments;
}

Bytes someIpRecord(uint64_t timestamp, const SomeIpSpec& fields, const Ipv4Spec& ip,
                   uint32_t recordFlags) {
    return frameRecordOf(timestamp, ipv4UdpFrame(someIpMessage(fields), ip), false, recordFlags);
}

Bytes someIpIpv6Record(uint64_t timestamp, const SomeIpSpec& fields) {
    const Bytes l3 = ipv6Packet({}, udpDatagram(someIpMessage(fields)));
    return frameRecordOf(timestamp, encapsulate(kEtherTypeIpv6Value, l3));
}

}  // namespace wexlor::builders
