// The key of a SOME/IP-TP message under collation: Service, Method and Client ID, the IPv4
// destination address, and the sending socket (IPv4 source address and UDP source port). Two
// ECUs that send the same event to one multicast group send two messages.
#pragma once

#include <array>
#include <cstdint>

#include "pipeline/collation_table.h"

namespace wexlor {

struct TpSegmentKey {
    // serviceId in bits 63-48, methodId (event bit included) in bits 47-32, clientId in 15-0.
    uint64_t messageKey = 0;
    std::array<uint8_t, 4> destination{};  // wire order
    std::array<uint8_t, 4> source{};       // wire order
    uint16_t sourcePort = 0;

    static uint64_t makeMessageKey(uint16_t serviceId, uint16_t methodId, uint16_t clientId) noexcept {
        return (uint64_t{serviceId} << 48) | (uint64_t{methodId} << 32) | uint64_t{clientId};
    }

    friend bool operator==(const TpSegmentKey& a, const TpSegmentKey& b) noexcept {
        return a.messageKey == b.messageKey && a.destination == b.destination &&
               a.source == b.source && a.sourcePort == b.sourcePort;
    }
    uint64_t hash() const noexcept {
        uint64_t addresses = 0;
        for (const uint8_t b : source) addresses = (addresses << 8) | b;
        for (const uint8_t b : destination) addresses = (addresses << 8) | b;
        return mixHash(messageKey ^ mixHash(addresses ^ (uint64_t{sourcePort} << 48)));
    }
};

}  // namespace wexlor
