// Reading and writing fixed-width integers at arbitrary byte positions.
//
// Fields are assembled byte by byte, so no pointer into a frame or a caller's buffer is ever
// cast to a wider type: no unaligned access and no aliasing assumptions. Bounds are the caller's
// business; every reader here touches exactly the bytes its width names.
#pragma once

#include <cstdint>

namespace wexlor {

inline uint16_t loadBigEndian16(const uint8_t* p) noexcept {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

inline uint32_t loadBigEndian32(const uint8_t* p) noexcept {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

inline uint64_t loadBigEndian64(const uint8_t* p) noexcept {
    return (uint64_t{loadBigEndian32(p)} << 32) | loadBigEndian32(p + 4);
}

inline uint32_t loadLittleEndian32(const uint8_t* p) noexcept {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

inline uint64_t loadLittleEndian64(const uint8_t* p) noexcept {
    return uint64_t{loadLittleEndian32(p)} | (uint64_t{loadLittleEndian32(p + 4)} << 32);
}

inline void storeLittleEndian32(uint8_t* p, uint32_t value) noexcept {
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
    p[2] = static_cast<uint8_t>(value >> 16);
    p[3] = static_cast<uint8_t>(value >> 24);
}

inline void storeLittleEndian64(uint8_t* p, uint64_t value) noexcept {
    storeLittleEndian32(p, static_cast<uint32_t>(value));
    storeLittleEndian32(p + 4, static_cast<uint32_t>(value >> 32));
}

}  // namespace wexlor
