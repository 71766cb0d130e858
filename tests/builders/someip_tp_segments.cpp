/*
 * Splits a payload into specs that someIpMessage can serialise; no wire bytes are produced here.
 */
#include "builders/someip_tp_segments.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace wexlor::builders {

SomeIpSpec tpSegment(uint32_t byteOffset, bool more, Bytes payload) {
    SomeIpSpec fields;
    fields.messageType = 0x22;
    // Integer division drops a remainder, hence the multiple of 16.
    fields.tpOffsetUnits = byteOffset / 16;
    fields.tpFlags = more ? 1 : 0;
    fields.payload = std::move(payload);
    return fields;
}

std::vector<SomeIpSpec> tpSegments(const Bytes& messagePayload, uint32_t segmentSize,
                                   const SomeIpSpec& base) {
    std::vector<SomeIpSpec> segments;
    // The empty() test lets the loop run once for an empty payload. segmentSize must not be 0, or
    // at never advances.
    for (std::size_t at = 0; at < messagePayload.size() || segments.empty(); at += segmentSize) {
        const std::size_t end = std::min(messagePayload.size(), at + segmentSize);
        SomeIpSpec fields = base;
        // 40 bytes in segments of 16 give offset units 0, 1, 2 and flags 1, 1, 0.
        fields.tpOffsetUnits = static_cast<uint32_t>(at / 16);
        fields.tpFlags = end < messagePayload.size() ? 1 : 0;
        fields.payload.assign(messagePayload.begin() + static_cast<std::ptrdiff_t>(at),
                              messagePayload.begin() + static_cast<std::ptrdiff_t>(end));
        segments.push_back(fields);
    }
    return segments;
}

}  // namespace wexlor::builders
