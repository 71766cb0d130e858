// The reserved header fields the tool uses while a record is inside the library, in one place.
// The library carries them through unchanged: reserved0 the frame's pcapng interface, reserved12
// its link tag (capture_tags.h), reserved24 its arrival number (0, 1, 2 ... in input order),
// reserved44 its length on the wire. Records of a record stream keep their own reserved0, 12
// and 44; their own reserved24 waits aside while the arrival number stands in its place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "wexlor/wexlor.h"

namespace wexlor_cli {

inline uint32_t interfaceOf(const WexlorRecordHeader& header) { return header.reserved0; }
inline void setInterface(WexlorRecordHeader& header, uint32_t interface) {
    header.reserved0 = interface;
}

inline uint32_t linkTagOf(const WexlorRecordHeader& header) { return header.reserved12; }
inline void setLinkTag(WexlorRecordHeader& header, uint32_t tag) { header.reserved12 = tag; }

inline uint64_t arrivalOf(const WexlorRecordHeader& header) { return header.reserved24; }
inline void setArrival(WexlorRecordHeader& header, uint64_t arrival) {
    header.reserved24 = arrival;
}

inline uint32_t wireLengthOf(const WexlorRecordHeader& header) { return header.reserved44; }
inline void setWireLength(WexlorRecordHeader& header, uint32_t length) {
    header.reserved44 = length;
}

// The verdict the library gave the record (WEXLOR_VERDICT_...), and its index 0 to 5.
inline uint32_t verdictOf(const WexlorRecordHeader& header) {
    return header.recordFlags & WEXLOR_VERDICT_MASK;
}
constexpr std::size_t kVerdictCount = 6;
inline std::size_t verdictIndex(uint32_t verdict) {
    const std::size_t index = verdict >> 8;
    return index < kVerdictCount ? index : 0;
}

// A piece at a non-zero offset of a released group: it belongs to the unit before it.
inline bool continuesGroup(const WexlorRecordHeader& header) {
    return verdictOf(header) == WEXLOR_VERDICT_RELEASED &&
           (header.recordFlags & WEXLOR_CONTINUATION_FLAG) != 0;
}

// What a verdict says of a frame (WEXLOR_VERDICT_... other than released), in a few words.
inline std::string verdictComment(uint32_t verdict) {
    switch (verdict) {
        case WEXLOR_VERDICT_REPLACED_REPEAT:
            return "an earlier copy of a piece, replaced by a later copy with the same bytes";
        case WEXLOR_VERDICT_DISPLACED:
            return "a piece of a group given up for a newer one under the same key (other bytes "
                   "at an offset it held)";
        case WEXLOR_VERDICT_EXPIRED:
            return "a piece of a group given up as expired (--high records passed after its "
                   "newest piece)";
        case WEXLOR_VERDICT_OPEN_AT_END:
            return "a piece of a group still incomplete at the end of the capture";
        case WEXLOR_VERDICT_NO_SOMEIP:
            return "a UDP frame without a SOME/IP message, not collated";
        default:
            return "verdict " + std::to_string(verdict >> 8) + " of the library";
    }
}

}  // namespace wexlor_cli
