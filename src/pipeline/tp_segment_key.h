// The key of a SOME/IP-TP message under collation: Service, Method and Client ID, the IPv4
// destination address, the sending socket (IPv4 source address and UDP source port) and the
// Session ID. Two ECUs that send the same event to one multicast group send two messages, and
// so do two sessions of one sender: a late segment of one message goes to that message, however
// many segments of the next one came before it.
#pragma once

#include <cstdint>

#include "pipeline/keyed_hash.h"

namespace wexlor {

// The fields are kept packed in words, so that keys are built, compared and hashed as plain
// integers.
class TpSegmentKey {
public:
    TpSegmentKey() noexcept = default;
    // Addresses as their four bytes read big-endian.
    TpSegmentKey(uint64_t messageKey, uint32_t destination, uint32_t source, uint16_t sourcePort,
                 uint16_t sessionId) noexcept
        : messageKey_(messageKey),
          addresses_((uint64_t{source} << 32) | destination),
          portAndSession_((uint32_t{sourcePort} << 16) | sessionId) {}

    // serviceId in bits 63-48, methodId (event bit included) in bits 47-32, clientId in 15-0.
    static uint64_t makeMessageKey(uint16_t serviceId, uint16_t methodId,
                                   uint16_t clientId) noexcept {
        return (uint64_t{serviceId} << 48) | (uint64_t{methodId} << 32) | uint64_t{clientId};
    }

    uint64_t messageKey() const noexcept { return messageKey_; }
    uint32_t destination() const noexcept { return static_cast<uint32_t>(addresses_); }
    uint32_t source() const noexcept { return static_cast<uint32_t>(addresses_ >> 32); }
    uint16_t sourcePort() const noexcept { return static_cast<uint16_t>(portAndSession_ >> 16); }
    uint16_t sessionId() const noexcept { return static_cast<uint16_t>(portAndSession_); }

    friend bool operator==(const TpSegmentKey& a, const TpSegmentKey& b) noexcept {
        return a.messageKey_ == b.messageKey_ && a.addresses_ == b.addresses_ &&
               a.portAndSession_ == b.portAndSession_;
    }
    uint64_t hash(const HashKey& secret) const noexcept {
        return secret(messageKey_, addresses_, portAndSession_);
    }

private:
    uint64_t messageKey_ = 0;
    uint64_t addresses_ = 0;
    uint32_t portAndSession_ = 0;
};

}  // namespace wexlor
