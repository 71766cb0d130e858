// IPv6 packets: the fixed 40-byte header from 2001:db8::1 to 2001:db8::2, followed by the payload.
#pragma once

#include <cstdint>
#include <optional>

#include "builders/bytes.h"
#include "builders/ip_protocol_numbers.h"

namespace wexlor::builders {

struct Ipv6Spec {
    uint8_t nextHeader = kProtocolUdp;
    std::optional<uint16_t> payloadLength;  // default: payload.size()
};

Bytes ipv6Packet(const Ipv6Spec& ip, const Bytes& payload);

}  // namespace wexlor::builders
