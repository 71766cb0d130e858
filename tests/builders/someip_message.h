// SOME/IP messages, with the SOME/IP-TP header when the Message Type says so.
#pragma once

#include <cstdint>
#include <optional>

#include "builders/bytes.h"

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

}  // namespace wexlor::builders
