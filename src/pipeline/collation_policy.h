// The rules by which the collators decide what a piece means and what becomes of a group that
// does not complete, named in one place.
//
// A piece at an offset its group already holds (HeldOffset):
// - the same payload bytes make it a repeat: a retransmission, or a capture that saw the frame
//   twice. The later copy takes the earlier one's place and nothing else changes.
// - other payload bytes mean that a new group reuses the key: a sender that wrapped its 16-bit
//   IPv4 Identification, say, after a datagram lost a piece. The open group is given up and the
//   piece starts the new one.
// Pieces at different offsets that overlap are kept; overlapping bytes count once towards the
// group's coverage. RFC 5722 has a receiver drop the whole datagram when fragments overlap, and
// receivers commonly do so for IPv4 too; a tool that replays captures must not lose frames, and
// a capture of a sender that reuses identifiers would then lose both datagrams.
//
// Groups expire by records, not by time: an open group is given up once more than the high
// watermark of records have been offered to the collator after its newest piece. RFC 791's
// reassembly timer counts seconds; a capture is replayed at any speed, timestamps are the
// producer's and may be in any unit, and the window in records is what bounds the memory held.
//
// What becomes of a piece that does not leave with a complete group is its verdict. Without the
// every-frame option it is released unseen; with it, it is queued on its own under its own
// timestamp, and its verdict is written into the record's flags.
#pragma once

#include <cstdint>

#include "wexlor/wexlor.h"

namespace wexlor {

// What a piece at an offset means for the group under its key.
enum class HeldOffset {
    kNew,       // an offset the group does not hold yet
    kRepeat,    // held, with the same payload bytes: the later copy replaces the earlier one
    kNewGroup,  // held, with other payload bytes: the open group is given up
};

// The verdict bits of recordFlags that the every-frame option writes on every frame record.
enum class Verdict : uint32_t {
    kReleased = WEXLOR_VERDICT_RELEASED,
    kReplacedRepeat = WEXLOR_VERDICT_REPLACED_REPEAT,
    kDisplaced = WEXLOR_VERDICT_DISPLACED,
    kExpired = WEXLOR_VERDICT_EXPIRED,
    kOpenAtEnd = WEXLOR_VERDICT_OPEN_AT_END,
    kNoSomeIp = WEXLOR_VERDICT_NO_SOMEIP,
};

// What a collator is told when it is made.
struct CollationSettings {
    uint64_t window = UINT64_MAX;  // records after a group's newest piece before it expires
    bool keepEveryFrame = false;   // given-up pieces are queued with their verdict
};

}  // namespace wexlor
