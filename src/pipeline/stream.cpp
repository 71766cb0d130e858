/*
 * Sets a stream up for its mode, empties it, reports its counters and compacts its record memory.
 * The queue and the collator both refer to records by their place in one arena. Emptying therefore
 * clears all three together, and compaction must visit the references of both holders and update
 * each in place.
 */
#include "pipeline/stream.h"

#include <variant>

#include "pipeline/stored_record.h"

namespace wexlor {

Stream::Stream(uint64_t lowWatermark, uint64_t highWatermark, uint32_t mode) noexcept
    : lowWatermark_(lowWatermark),
      highWatermark_(highWatermark),
      keepEveryFrame_((mode & WEXLOR_KEEP_EVERY_FRAME) != 0) {
    const CollationSettings settings{highWatermark, keepEveryFrame_};
    // Over IPv6 as well only with the option: the IPv4-only collators keep their shorter keys.
    const bool ipv6 = (mode & WEXLOR_COLLATE_IPV6) != 0;
    // With the option bits masked off, only the base mode selects. A mode without a case leaves
    // collator_ holding its first alternative.
    switch (mode & ~uint32_t{WEXLOR_KEEP_EVERY_FRAME | WEXLOR_COLLATE_IPV6}) {
        case WEXLOR_MODE_SOMEIP_TP:
            if (ipv6) {
                collator_.emplace<DualStackSomeIpTpCollator>(arena_, queue_, settings);
            } else {
                collator_.emplace<SomeIpTpCollator>(arena_, queue_, settings);
            }
            break;
        case WEXLOR_MODE_IPV4_FRAGMENTS:
            if (ipv6) {
                collator_.emplace<DualStackFragmentCollator>(arena_, queue_, settings);
            } else {
                collator_.emplace<Ipv4FragmentCollator>(arena_, queue_, settings);
            }
            break;
        default:
            break;
    }
}

void Stream::reset(bool keepSpares) noexcept {
    std::visit([](auto& collator) { collator.clear(); }, collator_);
    queue_.clear();
    arena_.clear(keepSpares);
    // receivedFrames_ is left alone, since it counts over the stream's whole life.
    collatedFrames_ = 0;
    collatedBytes_ = 0;
    endOfStream_ = false;
}

void Stream::flush() noexcept { reset(false); }

WexlorStatistics Stream::statistics() const noexcept {
    WexlorStatistics s{};
    s.receivedFrames = receivedFrames_;
    s.collatedFrames = collatedFrames_;
    s.collatedBytes = collatedBytes_;
    s.queuedFrames = queue_.size();
    s.queuedBytes = queue_.bytes();
    if (endOfStream_) {
        s.availableFrames = s.queuedFrames;
    } else {
        // The difference is taken as a signed 64-bit number, as retrieval's allowance is.
        const auto surplus = static_cast<int64_t>(s.queuedFrames - lowWatermark_);
        // With a low watermark of 10, 15 queued records give 5 available; 3 give -7, reported as
        // 0.
        s.availableFrames = surplus > 0 ? static_cast<uint64_t>(surplus) : 0;
    }
    return s;
}

void Stream::compactArena() noexcept {
    // With 1 MiB of live records the slack is 1 MiB, so nothing moves until the chunks exceed 3
    // MiB.
    if (!arena_.worthEvacuating()) return;
    arena_.beginEvacuation();
    auto relocate = [this](RecordRef& record) {
        // This reference names no real chunk, so looking it up in the arena would index out of
        // range.
        if (isEndOfStream(record)) return;
        arena_.relocate(record, storedLength(arena_.at(record)));
    };
    try {
        queue_.forEach([&](OutputQueue::Entry& e) { relocate(e.record); });
        std::visit(
            [&](auto& collator) { collator.forEachPiece([&](Piece& p) { relocate(p.record); }); },
            collator_);
    } catch (...) {
        // Out of memory: what was moved stays moved; the rest waits for the next chance.
    }
    // Also reached after a failed move: relocate() then changed nothing, so every reference still
    // names a valid place.
    arena_.endEvacuation();
}

}  // namespace wexlor
