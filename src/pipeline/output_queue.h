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
//
// A collated group is placed as a run of entries under one key, each but the last marked as
// continued by the next. Once retrieval has taken some of a group's entries but not all, the rest
// must stay at the front, or a late record placed afterwards with a smaller key would land inside
// the group: retrieval then moves the rest into a small FIFO of its own (keepGroupTogether), which
// is served before everything else. At most one group is ever held there, so room for it is made
// when a group is placed (reserve), and moving it allocates nothing.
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
        // Twice the placing order, plus 1 when the next entry continues the same group: the
        // order of equal keys and the group's cohesion in one word.
        uint64_t sequence = 0;
        RecordRef record;

        bool continued() const noexcept { return (sequence & kContinued) != 0; }
    };

    bool empty() const noexcept { return size() == 0; }
    std::size_t size() const noexcept { return count_; }
    uint64_t bytes() const noexcept { return bytes_; }

    // Places record (spanning `span` bytes) under key, behind every record already queued with
    // an equal key; `continued` marks every entry of a group but its last. Strong guarantee: on
    // bad_alloc nothing changed.
    void push(uint64_t key, RecordRef record, uint64_t span, bool continued = false) {
        const uint64_t sequence = nextSequence_ | (continued ? kContinued : 0);
        // The common case: a record not earlier than the last one, with room in the ring.
        if ((sorted_.empty() || sorted_.back().key <= key) && sorted_.hasRoom()) {
            sorted_.pushBack(Entry{key, sequence, record});
        } else {
            pushSlow(Entry{key, sequence, record});
        }
        nextSequence_ += kSequenceStep;
        ++count_;
        bytes_ += span;
    }
    // Makes sure the next `additional` pushes cannot throw, when they are pushes of one key (a
    // completing group): such a run lands in one place, the ring or, when the ring holds more
    // than can be searched from the back, perhaps the heap, and room is made only where it can.
    // Room for holding the group together at the front is made too.
    void reserve(std::size_t additional) {
        sorted_.reserve(additional);
        // A run of one key goes wholly where its first entry goes: pushSlow() sends an entry to
        // the heap only past a full back search, so never while the ring holds kBackSearchLimit
        // or fewer, and once one entry of the run is in the ring, the next stops at it.
        if (sorted_.size() > kBackSearchLimit) reserveLate(additional);
        // At most all but the first of a group are moved into held_, and only while it is empty.
        if (additional > 1 && held_.capacity() < additional - 1) reserveHeld(additional - 1);
    }
    // Makes sure the next `additional` pushes cannot throw, whatever their keys (pieces queued
    // one by one under their own timestamps, perhaps followed by a group).
    void reserveScattered(std::size_t additional);
    // Called when retrieval stops, with whether the entry it took last is continued by the next:
    // then moves the rest of that group to the front, out of the way of records placed later.
    // Allocates nothing.
    void keepGroupTogether(bool lastTakenContinued) noexcept {
        if (lastTakenContinued && held_.empty()) holdRestOfGroup();
    }
    // Gives back memory that the queue holds for far more entries than it has (after a burst),
    // keeping room for twice what it holds. Called between insertions; never fails (out of
    // memory, nothing changes).
    void trim() noexcept;

    // The entry behind the front one in the sorted run, or null: a hint for prefetching.
    const Entry* secondInRun() const noexcept { return sorted_.size() > 1 ? &sorted_[1] : nullptr; }
    // The entry at the front. The queue must not be empty.
    const Entry& front() const noexcept { return holdsGroup() ? heldFront() : unheldFront(); }
    void popFront() noexcept {
        if (holdsGroup()) {
            popHeld();
        } else {
            popUnheld();
        }
    }
    // The same in two parts, for retrieval's loop: the held rest of a group, then the others.
    bool holdsGroup() const noexcept { return !held_.empty(); }
    const Entry& heldFront() const noexcept { return held_[0]; }
    void popHeld() noexcept {
        held_.dropFront();
        --count_;
    }
    bool unheldEmpty() const noexcept { return sorted_.empty() && late_.empty(); }
    const Entry& unheldFront() const noexcept { return frontIsLate() ? late_.front() : sorted_[0]; }
    void popUnheld() noexcept {
        if (frontIsLate()) {
            popLate();
        } else {
            sorted_.dropFront();
        }
        --count_;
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
        for (std::size_t i = 0; i < held_.size(); ++i) visit(held_[i]);
        for (std::size_t i = 0; i < sorted_.size(); ++i) visit(sorted_[i]);
        for (Entry& e : late_) visit(e);
    }

private:
    static constexpr uint64_t kContinued = 1;
    static constexpr uint64_t kSequenceStep = 2;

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
    void pushSlow(const Entry& entry);
    // Makes room in the heap for `additional` more entries. Strong guarantee.
    void reserveLate(std::size_t additional);
    // Makes room in held_ for a group's rest of `entries` entries. Strong guarantee.
    void reserveHeld(std::size_t entries);
    void popLate() noexcept;
    void holdRestOfGroup() noexcept;

    RingBuffer<Entry> sorted_;
    std::vector<Entry> late_;
    // The rest of a group that retrieval has begun: served first, in order.
    RingBuffer<Entry> held_;
    uint64_t nextSequence_ = 0;
    std::size_t count_ = 0;  // entries in sorted_, late_ and held_
    uint64_t bytes_ = 0;
};

}  // namespace wexlor
