// The time-ordered queue of records waiting to be retrieved.
//
// Ordering rule: ascending unsigned key; records with equal keys in the order they were placed.
// Every record gets an arrival sequence number, so the rule is a total order on (key, sequence).
//
// Captures arrive almost sorted, so the queue is built for that case: a record whose key is not
// smaller than the last one's is appended to a sorted ring buffer in O(1); a record a few places
// late is inserted by a short search from the back; one that is far late goes to a min-heap.
// The front is the smaller of the two fronts. Retrieval from the front is O(1) (O(log n) when it
// comes from the heap) and allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "frames/ethernet_container.h"
#include "pipeline/ring_buffer.h"

namespace wexlor {

class OutputQueue {
public:
    using Frame = std::unique_ptr<EthernetContainer>;

    bool empty() const noexcept { return size() == 0; }
    std::size_t size() const noexcept { return sorted_.size() + late_.size(); }

    // Places frame under key, behind every record already queued with an equal key. The frame
    // is moved from only on success; on bad_alloc the caller still owns it and nothing changed.
    void push(uint64_t key, Frame& frame) {
        // The common case: a record not earlier than the last one, with room in the ring.
        if ((sorted_.empty() || sorted_.back().key <= key) && sorted_.hasRoom()) {
            sorted_.pushBack(Entry{key, nextSequence_++, std::move(frame)});
            return;
        }
        pushSlow(key, frame);
    }
    // Makes sure the next `additional` pushes cannot throw.
    void reserve(std::size_t additional);

    // The record at the front, and its key. The queue must not be empty.
    const EthernetContainer& front() const noexcept {
        return frontIsLate() ? *late_.front().frame : *sorted_[0].frame;
    }
    uint64_t frontKey() const noexcept { return frontIsLate() ? late_.front().key : sorted_[0].key; }
    Frame popFront() noexcept {
        if (frontIsLate()) return popLate();
        return sorted_.popFront().frame;
    }
    void clear() noexcept;

private:
    struct Entry {
        uint64_t key = 0;
        uint64_t sequence = 0;
        Frame frame;
    };
    // Late records searched for over at most this many places from the back of the sorted run.
    static constexpr std::size_t kBackSearchLimit = 64;

    static bool before(const Entry& a, const Entry& b) noexcept {
        return a.key < b.key || (a.key == b.key && a.sequence < b.sequence);
    }
    // Heap order for std::push_heap / pop_heap: the smallest (key, sequence) on top.
    static bool heapAfter(const Entry& a, const Entry& b) noexcept { return before(b, a); }
    bool frontIsLate() const noexcept {
        if (late_.empty()) return false;
        if (sorted_.empty()) return true;
        return before(late_.front(), sorted_[0]);
    }
    // A record earlier than the last one, or a ring without room: a search from the back, or the heap.
    void pushSlow(uint64_t key, Frame& frame);
    Frame popLate() noexcept;

    RingBuffer<Entry> sorted_;
    std::vector<Entry> late_;
    uint64_t nextSequence_ = 0;
};

}  // namespace wexlor

namespace wexlor {
// The queue key of the end-of-stream record: the largest key, so that it always stands last.
inline constexpr uint64_t kEndOfStreamKey = UINT64_MAX;
}  // namespace wexlor
