// The key of a SOME/IP-TP message under collation in a handle that collates over IPv4 and IPv6:
// the fields of TpSegmentKey (Service, Method and Client ID, destination address, the sending
// socket's address and UDP port, Session ID) with IPv6 addresses, and the IP version, so that a
// message over IPv4 and one over IPv6 never share a group.
#pragma once

#include <cstdint>

#include "frames/ip_view.h"
#include "pipeline/keyed_hash.h"
#include "pipeline/tp_segment_key.h"

namespace wexlor {

// The fields are kept packed in six words, so that keys are built, compared and hashed as plain
// integers.
class DualStackTpSegmentKey {
public:
    DualStackTpSegmentKey() noexcept = default;
    // A message over IPv6.
    DualStackTpSegmentKey(uint64_t messageKey, const Ipv6Address& destination,
                          const Ipv6Address& source, uint16_t sourcePort,
                          uint16_t sessionId) noexcept
        : messageKey_(messageKey),
          sourceHigh_(source.high),
          sourceLow_(source.low),
          destinationHigh_(destination.high),
          destinationLow_(destination.low),
          versionPortAndSession_((uint64_t{6} << 32) | (uint32_t{sourcePort} << 16) | sessionId) {}
    // A message over IPv4, as the IPv4 collation keys it.
    explicit DualStackTpSegmentKey(const TpSegmentKey& ipv4) noexcept
        : messageKey_(ipv4.messageKey()),
          sourceLow_(ipv4.source()),
          destinationLow_(ipv4.destination()),
          versionPortAndSession_((uint64_t{4} << 32) | (uint32_t{ipv4.sourcePort()} << 16) |
                                 ipv4.sessionId()) {}

    uint8_t version() const noexcept { return static_cast<uint8_t>(versionPortAndSession_ >> 32); }
    uint16_t sessionId() const noexcept { return static_cast<uint16_t>(versionPortAndSession_); }

    friend bool operator==(const DualStackTpSegmentKey& a,
                           const DualStackTpSegmentKey& b) noexcept {
        return a.messageKey_ == b.messageKey_ && a.sourceLow_ == b.sourceLow_ &&
               a.destinationLow_ == b.destinationLow_ &&
               a.versionPortAndSession_ == b.versionPortAndSession_ &&
               a.sourceHigh_ == b.sourceHigh_ && a.destinationHigh_ == b.destinationHigh_;
    }
    uint64_t hash(const HashKey& secret) const noexcept {
        return secret(messageKey_, sourceHigh_, sourceLow_, destinationHigh_, destinationLow_,
                      versionPortAndSession_);
    }

private:
    uint64_t messageKey_ = 0;
    uint64_t sourceHigh_ = 0;
    uint64_t sourceLow_ = 0;
    uint64_t destinationHigh_ = 0;
    uint64_t destinationLow_ = 0;
    uint64_t versionPortAndSession_ = 0;  // version in bits 39-32
};

}  // namespace wexlor
