// The key of an IPv4 datagram under collation: Identification, source and destination address
// and protocol, the four fields by which an IPv4 receiver tells datagrams apart. Two senders that
// happen to pick the same Identification for the same destination send two datagrams.
#pragma once

#include <array>
#include <cstdint>
#include <tuple>

namespace wexlor {

struct IpFragmentKey {
    uint16_t identification = 0;
    std::array<uint8_t, 4> source{};       // wire order
    std::array<uint8_t, 4> destination{};  // wire order
    uint8_t protocol = 0;

    friend bool operator<(const IpFragmentKey& a, const IpFragmentKey& b) noexcept {
        return std::tie(a.identification, a.source, a.destination, a.protocol) <
               std::tie(b.identification, b.source, b.destination, b.protocol);
    }
};

}  // namespace wexlor
