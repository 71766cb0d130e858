// The key of an IPv4 datagram under collation: its Identification and destination address.
#pragma once

#include <array>
#include <cstdint>
#include <tuple>

namespace wexlor {

struct IpFragmentKey {
    uint16_t identification = 0;
    std::array<uint8_t, 4> destination{};  // wire order

    // By identification, then by the destination bytes one after the other, as unsigned bytes.
    friend bool operator<(const IpFragmentKey& a, const IpFragmentKey& b) noexcept {
        return std::tie(a.identification, a.destination) < std::tie(b.identification, b.destination);
    }
};

}  // namespace wexlor
