// The key of an IPv4 or IPv6 datagram under collation in a handle that collates both: the IP
// version, the source and destination addresses and the Identification (for IPv4 also the
// Protocol), the fields by which a receiver of that version tells datagrams apart (RFC 791, RFC
// 8200 section 4.5). The version is part of the key, so an IPv4 datagram and an IPv6 one never
// share a group, whatever their addresses and Identifications.
#pragma once

#include <cstdint>

#include "frames/ip_view.h"
#include "pipeline/ipv4_fragment_key.h"
#include "pipeline/keyed_hash.h"

namespace wexlor {

// The fields are kept packed in five words, so that keys are built, compared and hashed as
// plain integers.
class DualStackFragmentKey {
public:
    DualStackFragmentKey() noexcept = default;
    // An IPv6 datagram: its addresses and the 32-bit Identification of its Fragment header.
    DualStackFragmentKey(const Ipv6Address& source, const Ipv6Address& destination,
                         uint32_t identification) noexcept
        : sourceHigh_(source.high),
          sourceLow_(source.low),
          destinationHigh_(destination.high),
          destinationLow_(destination.low),
          versionAndIdentification_((uint64_t{6} << 40) | identification) {}
    // An IPv4 datagram, as the IPv4 collation keys it.
    explicit DualStackFragmentKey(const IpFragmentKey& ipv4) noexcept
        : sourceLow_(ipv4.source()),
          destinationLow_(ipv4.destination()),
          versionAndIdentification_((uint64_t{4} << 40) | (uint64_t{ipv4.protocol()} << 32) |
                                    ipv4.identification()) {}

    uint8_t version() const noexcept {
        return static_cast<uint8_t>(versionAndIdentification_ >> 40);
    }
    uint32_t identification() const noexcept {
        return static_cast<uint32_t>(versionAndIdentification_);
    }

    friend bool operator==(const DualStackFragmentKey& a, const DualStackFragmentKey& b) noexcept {
        return a.sourceLow_ == b.sourceLow_ && a.destinationLow_ == b.destinationLow_ &&
               a.versionAndIdentification_ == b.versionAndIdentification_ &&
               a.sourceHigh_ == b.sourceHigh_ && a.destinationHigh_ == b.destinationHigh_;
    }
    uint64_t hash(const HashKey& secret) const noexcept {
        return secret(sourceHigh_, sourceLow_, destinationHigh_, destinationLow_,
                      versionAndIdentification_);
    }

private:
    uint64_t sourceHigh_ = 0;
    uint64_t sourceLow_ = 0;
    uint64_t destinationHigh_ = 0;
    uint64_t destinationLow_ = 0;
    uint64_t versionAndIdentification_ = 0;  // version in bits 47-40, IPv4 Protocol in 39-32
};

}  // namespace wexlor
