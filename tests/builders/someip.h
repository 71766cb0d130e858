// SOME/IP messages, with the SOME/IP-TP header when the Message Type says so; the SOME/IP-TP
// segments of one message; and the records of frames that carry one message over UDP.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "builders/bytes.h"
#include "builders/ip.h"

namespace wexlor::builders {

// One SOME/IP message. The Length field follows from the payload (and the TP header, present
// exactly when messageType has bit 0x20) unless overridden, so tests can also build messages
// whose Length lies.
struct SomeIpSpec {
    uint16_t serviceId = 0x1234;
    uint16_t methodId = 0x0042;
    uint16_t clientId = 0x0007;
    uint16_t sessionId = 1;
    uint8_t protocolVersion = 1, interfaceVersion = 1;
    uint8_t messageType = 0x02;
    uint8_t returnCode = 0;
    uint32_t tpOffsetUnits = 0;  // TP header bits 31-4: the offset in units of 16 bytes
    uint8_t tpFlags = 0;         // TP header bits 3-0
    Bytes payload;
    std::optional<uint32_t> length;
};

// The message's bytes: 16 header bytes, the TP header when present, the payload.
Bytes someIpMessage(const SomeIpSpec& fields);

// A SOME/IP-TP segment (Message Type 0x22) of the default message at byteOffset (a multiple of
// 16) with `payload`; `more` sets the more-segments flag.
SomeIpSpec tpSegment(uint32_t byteOffset, bool more, Bytes payload);

// The segments of one message whose payload is messagePayload, each carrying segmentSize bytes
// (a multiple of 16) except the last, in offset order; base gives the common header fields.
// An empty payload gives one empty segment.
std::vector<SomeIpSpec> tpSegments(const Bytes& messagePayload, uint32_t segmentSize,
                                   const SomeIpSpec& base = tpSegment(0, false, {}));

// A record of an Ethernet / IPv4 / UDP frame whose UDP payload is the message of fields.
Bytes someIpRecord(uint64_t timestamp, const SomeIpSpec& fields, const Ipv4Spec& ip = {},
                   uint32_t recordFlags = 0);
// The same over IPv6.
Bytes someIpIpv6Record(uint64_t timestamp, const SomeIpSpec& fields);

}  // namespace wexlor::builders
