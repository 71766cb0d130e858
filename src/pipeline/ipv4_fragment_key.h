// The key of an IPv4 datagram under collation: Identification, source and destination address
// and protocol, the four fields by which an IPv4 receiver tells datagrams apart. Two senders that
// happen to pick the same Identification for the same destination send two datagrams.
#pragma once

#include <cstdint>

#include "pipeline/keyed_hash.h"

namespace wexlor {

// The fields are kept packed in two words, so that keys are built, compared and hashed as
// plain integers.
class IpFragmentKey {
public:
    IpFragmentKey() noexcept = default;
    // Addresses as their four bytes read big-endian.
    IpFragmentKey(uint16_t identification, uint32_t source, uint32_t destination,
                  uint8_t protocol) noexcept
        : addresses_((uint64_t{source} << 32) | destination),
          identificationAndProtocol_((uint32_t{identification} << 8) | protocol) {}

    uint16_t identification() const noexcept {
        return static_cast<uint16_t>(identificationAndProtocol_ >> 8);
    }
    uint32_t source() const noexcept { return static_cast<uint32_t>(addresses_ >> 32); }
    uint32_t destination() const noexcept { return static_cast<uint32_t>(addresses_); }
    uint8_t protocol() const noexcept { return static_cast<uint8_t>(identificationAndProtocol_); }

    friend bool operator==(const IpFragmentKey& a, const IpFragmentKey& b) noexcept {
        return a.addresses_ == b.addresses_ &&
               a.identificationAndProtocol_ == b.identificationAndProtocol_;
    }
    uint64_t hash(const HashKey& secret) const noexcept {
        return secret(addresses_, identificationAndProtocol_);
    }

private:
    uint64_t addresses_ = 0;
    uint32_t identificationAndProtocol_ = 0;
};

}  // namespace wexlor
