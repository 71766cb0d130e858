// The time-ordered queue of records waiting to be retrieved: a lean index over the records
// stored in the stream's arena.
//
// Ordering rule: ascending unsigned key; records with equal keys in the order they were placed.
// Every record gets an arrival sequence number, so the rule is a total order on (key, sequence).
//
// Captures arrive almost sorted, so the queue is built for that case: a record whose key is not
// smaller than the last one's is appended to a sorted ring buffer in O(1); a record a few places
// late is inserted by a short search from the back; one that is far late goes to a min-heap.
// The front is the smaller of the two fronts. Retrieval from the front is O(1) (O(log n) when it
// comes from the heap) and allocates nothing. The queue also sums the spans (recordLength + 8)
// of the records placed, for the statistics and the check of retrieval. Its buffers grow by
// doubling and shrink again (trim, clear) when they hold far fewer entries than they have room for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "pipeline/record_arena.h"
#include "pipeline/ring_buffer.h"

namespace wexlor {

// The queue key of the end-of-stream record: the largest key, so that it always stands last.
inline constexpr uint64_t kEndOfStreamKey = UINT64_MAX;

class OutputQueue {
public:
    struct Entry {
        uint64_t key = 0;
        uint64_t sequence = 0;
        RecordRef record;
    };

    bool empty() const noexcept { return size() == 0; }
    std::size_t size() const noexcept { return sorted_.size() + late_.size(); }
    uint64_t bytes() const noexcept { return bytes_; }

    // Places record (spanning `span` bytes) under key, behind every record already queued with
    // an equal key. Strong guarantee: on bad_alloc nothing changed.
    void push(uint64_t key, RecordRef record, uint64_t span) {
        // The common case: a record not earlier than the last one, with room in the ring.
        if ((sorted_.empty() || sorted_.back().key <= key) && sorted_.hasRoom()) {
            sorted_.pushBack(Entry{key, nextSequence_++, record});
        } else {
            pushSlow(key, record);
        }
        bytes_ += span;
    }
    // Makes sure the next `additional` pushes cannot throw, when they are pushes of one key (a
    // completing group): such a run lands in one place, the ring or, when the ring holds more
    // than can be searched from the back, perhaps the heap, and room is made only where it can.
    void reserve(std::size_t additional);
    // Gives back memory that the queue holds for far more entries than it has (after a burst),
    // keeping room for twice what it holds. Called between insertions; never fails (out of
    // memory, nothing changes).
    void trim() noexcept;

    // The entry behind the front one in the sorted run, or null: a hint for prefetching.
    const Entry* secondInRun() const noexcept { return sorted_.size() > 1 ? &sorted_[1] : nullptr; }
    // The entry at the front. The queue must not be empty.
    const Entry& front() const noexcept { return frontIsLate() ? late_.front() : sorted_[0]; }
    void popFront() noexcept {
        if (frontIsLate()) {
            popLate();
        } else {
            sorted_.dropFront();
        }
    }
    // Takes `span` bytes off the sum, once retrieval has written the records. False, with the
    // sum unchanged, when it holds fewer: the queue's accounting is broken.
    bool takeBytes(uint64_t span) noexcept {
        if (bytes_ < span) return false;
        bytes_ -= span;
        return true;
    }
    // Empties the queue; memory beyond kKeptEntries entries is given back.
    void clear() noexcept;

    // Every queued entry, in no particular order, for moving records within the arena.
    template <class Visit>
    void forEach(Visit&& visit) noexcept(noexcept(visit(std::declval<Entry&>()))) {
        for (std::size_t i = 0; i < sorted_.size(); ++i) visit(sorted_[i]);
        for (Entry& e : late_) visit(e);
    }

private:
    // Late records searched for over at most this many places from the back of the sorted run.
    static constexpr std::size_t kBackSearchLimit = 64;
    // Entries of room that clear() and trim() leave in place, so that a short stream does not
    // give back and take again its buffers.
    static constexpr std::size_t kKeptEntries = 1024;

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
    // A record earlier than the last one, or a ring without room: a search from the back, or the
    // heap.
    void pushSlow(uint64_t key, RecordRef record);
    // Makes room in the heap for `additional` more entries. Strong guarantee.
    void reserveLate(std::size_t additional);
    void popLate() noexcept;

    RingBuffer<Entry> sorted_;
    std::vector<Entry> late_;
    uint64_t nextSequence_ = 0;
    uint64_t bytes_ = 0;
};

}  // namespace wexlor
