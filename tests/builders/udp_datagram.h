// UDP datagrams: the 8-byte header (checksum 0) followed by the payload.
#pragma once

#include <cstdint>
#include <optional>

#include "builders/bytes.h"

namespace wexlor::builders {

struct UdpSpec {
    uint16_t sourcePort = 30501;
    uint16_t destinationPort = 30490;
    std::optional<uint16_t> length;  // default: 8 + payload.size()
};

Bytes udpDatagram(const Bytes& payload, const UdpSpec& udp = {});

}  // namespace wexlor::builders
