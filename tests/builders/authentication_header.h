// The IPsec Authentication Header, as an extension in front of the protocol it names.
#pragma once

#include <cstdint>

#include "builders/bytes.h"

namespace wexlor::builders {

// An Authentication Header of payloadLen x 4 + 8 bytes (SPI 0x1000, then sequence number and
// integrity check value as counting bytes), followed by payload.
Bytes authHeader(uint8_t nextHeader, uint8_t payloadLen, const Bytes& payload);

}  // namespace wexlor::builders
