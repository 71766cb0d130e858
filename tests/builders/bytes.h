// Byte strings for building test inputs: appending, joining and patterns; and fixed-width
// integers at a byte position, assembled byte by byte: big-endian for the protocol fields in
// frames, little-endian for the fields of record headers (and pcap files).
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace wexlor::builders {

using Bytes = std::vector<uint8_t>;

void append(Bytes& to, const Bytes& part);
Bytes concat(std::initializer_list<Bytes> parts);
Bytes concat(const std::vector<Bytes>& parts);

// Appends a big-endian (network order) field, as protocol headers inside frames hold them.
void appendBe16(Bytes& to, uint16_t value);
void appendBe32(Bytes& to, uint32_t value);

// `count` bytes counting up from `first` (wrapping), so that any misplaced byte shows.
Bytes patternBytes(std::size_t count, uint8_t first = 0);

// Cuts whole into pieces of pieceSize bytes (the last one may be shorter; pieceSize 0 leaves
// whole in one piece) and calls piece(bytes, offset, more) for each, in offset order, more being
// false for the last. An empty whole gives one empty piece.
template <class Piece>
void forEachPiece(const Bytes& whole, std::size_t pieceSize, Piece&& piece) {
    if (pieceSize == 0) pieceSize = whole.size();
    std::size_t offset = 0;
    do {
        const std::size_t end =
            whole.size() - offset < pieceSize ? whole.size() : offset + pieceSize;
        piece(Bytes(whole.begin() + static_cast<std::ptrdiff_t>(offset),
                    whole.begin() + static_cast<std::ptrdiff_t>(end)),
              offset, end < whole.size());
        offset = end;
    } while (offset < whole.size());
}

// Fields written and read in place; the caller makes sure the bytes are there.
inline void putBe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

inline void putBe32(uint8_t* p, uint32_t v) {
    putBe16(p, static_cast<uint16_t>(v >> 16));
    putBe16(p + 2, static_cast<uint16_t>(v));
}

inline void putLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

inline void putLe64(uint8_t* p, uint64_t v) {
    putLe32(p, static_cast<uint32_t>(v));
    putLe32(p + 4, static_cast<uint32_t>(v >> 32));
}

inline uint16_t getBe16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

inline uint32_t getBe32(const uint8_t* p) { return (uint32_t{getBe16(p)} << 16) | getBe16(p + 2); }

inline uint32_t getLe32(const uint8_t* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

inline uint64_t getLe64(const uint8_t* p) {
    return uint64_t{getLe32(p)} | (uint64_t{getLe32(p + 4)} << 32);
}

}  // namespace wexlor::builders
