#include "builders/authentication_header.h"

#include <cstddef>

namespace wexlor::builders {

Bytes authHeader(uint8_t nextHeader, uint8_t payloadLen, const Bytes& payload) {
    const std::size_t size = std::size_t{payloadLen} * 4 + 8;
    Bytes header = {nextHeader, payloadLen, 0, 0};
    appendBe32(header, 0x00001000);  // SPI
    // Sequence number and integrity check value, as far as the size reaches.
    while (header.size() < size) header.push_back(static_cast<uint8_t>(0xA0 + header.size()));
    append(header, payload);
    return header;
}

}  // namespace wexlor::builders
