// Byte strings for building test inputs: appending, joining, big-endian fields and patterns.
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

}  // namespace wexlor::builders
