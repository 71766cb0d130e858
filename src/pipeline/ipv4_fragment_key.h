// The key of an IPv4 datagram under collation: Identification, source and destination address
// and protocol, the four fields by which an IPv4 receiver tells datagrams apart. Two senders that
// happen to pick the same Identification for the same destination send two datagrams.
#pragma once

#include <array>
#include <cstdint>

#include "pipeline/collation_table.h"

namespace wexlor {

struct IpFragmentKey {
    uint16_t identification = 0;
    std::array<uint8_t, 4> source{};       // wire order
    std::array<uint8_t, 4> destination{};  // wire order
    uint8_t protocol = 0;

    friend bool operator==(const IpFragmentKey& a, const IpFragmentKey& b) noexcept {
        return a.identification == b.identification && a.source == b.source &&
               a.destination == b.destination && a.protocol == b.protocol;
    }
    uint64_t hash() const noexcept {
        uint64_t addresses = 0;
        for (const uint8_t b : source) addresses = (addresses << 8) | b;
        for (const uint8_t b : destination) addresses = (addresses << 8) | b;
        return mixHash(addresses ^ (uint64_t{identification} << 40) ^ (uint64_t{protocol} << 56) ^
                       (uint64_t{identification} * 0x9E3779B97F4A7C15ULL));
    }
};

}  // namespace wexlor
