/*
 * Joining and field writing both append at the end of a vector, so parts keep their order and
 * empty ones add nothing.
 */
#include "builders/bytes.h"

namespace wexlor::builders {

// part must not be the same vector as to, because insert may not read from its own container.
void append(Bytes& to, const Bytes& part) { to.insert(to.end(), part.begin(), part.end()); }

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) append(out, part);
    return out;
}

Bytes concat(const std::vector<Bytes>& parts) {
    Bytes out;
    for (const Bytes& part : parts) append(out, part);
    return out;
}

void appendBe16(Bytes& to, uint16_t value) {
    to.push_back(static_cast<uint8_t>(value >> 8));
    to.push_back(static_cast<uint8_t>(value));
}

void appendBe32(Bytes& to, uint32_t value) {
    appendBe16(to, static_cast<uint16_t>(value >> 16));
    appendBe16(to, static_cast<uint16_t>(value));
}

Bytes patternBytes(std::size_t count, uint8_t first) {
    Bytes bytes(count);
    // The cast wraps at 256: with first = 250, index 6 gives 0.
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(first + i);
    return bytes;
}

}  // namespace wexlor::builders
