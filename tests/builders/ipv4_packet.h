// IPv4 packets: a header with the checksum filled in, followed by the payload. Fields that tests
// use to lie (IHL, Total Length) can be set freely; the builder writes what it is told.
// Addresses default to a documentation range.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "builders/bytes.h"
#include "builders/ip_protocol_numbers.h"

namespace wexlor::builders {

using Ipv4Address = std::array<uint8_t, 4>;

struct Ipv4Spec {
    uint16_t identification = 0x1234;
    Ipv4Address source{198, 51, 100, 1};
    Ipv4Address destination{198, 51, 100, 2};
    uint8_t protocol = kProtocolUdp;
    uint32_t fragmentOffset = 0;  // bytes; written divided by 8
    bool moreFragments = false;
    bool dontFragment = false;
    bool reservedFlag = false;  // the top bit of byte 6
    // Header words written in the IHL field. The header has max(20, ihl x 4) bytes; options are
    // zero. An IHL below 5 still writes the fixed 20 bytes.
    uint8_t ihl = 5;
    std::optional<uint16_t> totalLength;  // default: header and payload
};

// An IPv4 packet: header (TTL 64, checksum filled in) followed by payload.
Bytes ipv4Packet(const Ipv4Spec& ip, const Bytes& payload);

}  // namespace wexlor::builders
