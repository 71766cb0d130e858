// A collator on a stream's arena and output queue of its own, driven as insertion drives it,
// with what a test needs to look at: the entries of its table and the records it queued.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <tuple>
#include <vector>

#include "builders/bytes.h"
#include "frames/frame_record_header.h"
#include "pipeline/collation_entry.h"
#include "pipeline/collation_outcome.h"
#include "pipeline/output_queue.h"
#include "pipeline/record_arena.h"
#include "pipeline/record_split.h"
#include "pipeline/stored_record.h"
#include "support/reference/ethernet_container.h"

namespace wexlor::test {

template <class Collator, class Key>
struct CollatorFixture {
    RecordArena arena;
    OutputQueue queue;
    // No group expires: the window is as wide as can be.
    Collator collator{arena, queue, CollationSettings{}, 0x5EED};

    // Offers one record, as insertion does once it has checked the record's lengths.
    CollationOutcome offer(const builders::Bytes& record) {
        RecordSplit split(record.data(), record.size());
        RecordView view;
        EXPECT_TRUE(split.next(view));
        EXPECT_TRUE(view.withinBuffer && view.lengthsAgree());
        return collator.offer(view);
    }
    bool collate(const builders::Bytes& record) {
        const std::size_t queued = queue.size();
        EXPECT_EQ(offer(record), CollationOutcome::kTaken);
        return queue.size() != queued;
    }

    std::size_t entries() const { return collator.table().size(); }
    const CollationEntry* entry(const Key& key) const {
        const CollationEntry* found = nullptr;
        collator.table().forEach([&](const auto& slot) {
            if (slot.key == key) found = &slot.entry;
        });
        return found;
    }
    std::size_t piecesHeld() const {
        std::size_t held = 0;
        collator.table().forEach([&](const auto& slot) { held += slot.entry.pieces.size(); });
        return held;
    }

    // One queued record: its key in the queue and the record as it would come out.
    struct Queued {
        uint64_t key;
        FrameRecordHeader header;
        std::unique_ptr<EthernetContainer> frame;
    };
    // Takes everything out of the queue, in order, releasing it from the arena.
    std::vector<Queued> takeQueued() {
        std::vector<Queued> out;
        while (!queue.empty()) {
            const OutputQueue::Entry e = queue.front();
            const uint8_t* stored = arena.at(e.record);
            const FrameRecordHeader header = FrameRecordHeader::readFrom(stored);
            out.push_back(
                {e.key, header,
                 EthernetContainer::create(header, stored + WEXLOR_RECORD_HEADER_SIZE, true)});
            arena.release(e.record, storedLength(stored));
            queue.popFront();
        }
        queue.clear();
        return out;
    }
    void reset() {
        collator.clear();
        queue.clear();
        arena.clear(false);
    }
};

}  // namespace wexlor::test
