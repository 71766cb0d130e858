// The first four bytes by which a pcap or pcapng file announces itself, so that a capture given
// as a record stream, or the other way round, is told apart before its bytes are misread.
#pragma once

#include <cstdint>

namespace wexlor_cli {

// True when the four bytes open a pcap file (micro- or nanosecond, either byte order) or a
// pcapng section header block.
inline bool startsLikeCapture(const uint8_t* bytes) {
    const uint32_t word = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                          static_cast<uint32_t>(bytes[2]) << 16 |
                          static_cast<uint32_t>(bytes[3]) << 24;
    return word == 0xA1B2C3D4 || word == 0xD4C3B2A1 || word == 0xA1B23C4D || word == 0x4D3CB2A1 ||
           word == 0x0A0D0D0A;
}

}  // namespace wexlor_cli
