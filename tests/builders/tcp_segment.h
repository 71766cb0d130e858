// TCP segments: a 20-byte header without options (PSH and ACK set) followed by the payload.
#pragma once

#include <cstdint>

#include "builders/bytes.h"

namespace wexlor::builders {

Bytes tcpSegment(const Bytes& payload, uint16_t sourcePort = 40000, uint16_t destinationPort = 80);

}  // namespace wexlor::builders
