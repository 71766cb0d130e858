#include "pipeline/output_queue.h"

#include <algorithm>

namespace wexlor {

void OutputQueue::reserveHeld(std::size_t entries) { held_.reserve(entries - held_.size()); }

void OutputQueue::reserveScattered(std::size_t additional) {
    sorted_.reserve(additional);
    reserveLate(additional);
}

void OutputQueue::holdRestOfGroup() noexcept {
    // The group's entries share a key and follow one another in placing order, so they are the
    // front entries of the ring or of the heap until one is not continued. reserve() made room
    // for the whole group.
    bool continued = true;
    while (continued && !unheldEmpty()) {
        Entry e = unheldFront();
        popUnheld();
        continued = e.continued();
        held_.pushBack(std::move(e));
        ++count_;  // the entry is still queued, only moved
    }
}

void OutputQueue::trim() noexcept {
    try {
        const std::size_t ring = sorted_.capacity();
        if (ring > kKeptEntries && 4 * sorted_.size() < ring) {
            std::size_t capacity = kKeptEntries;
            while (capacity < 2 * sorted_.size()) capacity *= 2;
            sorted_.reallocate(capacity);
        }
        if (late_.capacity() > kKeptEntries && 4 * late_.size() < late_.capacity()) {
            std::vector<Entry> smaller;
            smaller.reserve(2 * late_.size() > kKeptEntries ? 2 * late_.size() : kKeptEntries);
            smaller.assign(late_.begin(), late_.end());
            late_.swap(smaller);
        }
    } catch (...) {
        // Out of memory: the larger buffers stay.
    }
}

void OutputQueue::reserveLate(std::size_t additional) {
    const std::size_t needed = late_.size() + additional;
    if (needed <= late_.capacity()) return;
    // Grown geometrically: a run of late records costs amortised O(1) per record to place.
    const std::size_t doubled = 2 * late_.capacity();
    late_.reserve(needed > doubled ? needed : doubled);
}

void OutputQueue::pushSlow(const Entry& given) {
    Entry entry = given;
    const uint64_t key = entry.key;
    // Find the place behind the last record whose key is not greater than this one's.
    std::size_t index = sorted_.size();
    const std::size_t floor = index > kBackSearchLimit ? index - kBackSearchLimit : 0;
    while (index > floor && sorted_[index - 1].key > key) --index;
    if (index == floor && floor != 0 && sorted_[index - 1].key > key) {
        // Too far back for the sorted run: the heap takes it in O(log n).
        reserveLate(1);
        late_.push_back(entry);
        std::push_heap(late_.begin(), late_.end(), heapAfter);
    } else {
        sorted_.insert(index, entry);
    }
}

void OutputQueue::popLate() noexcept {
    std::pop_heap(late_.begin(), late_.end(), heapAfter);
    late_.pop_back();
}

void OutputQueue::clear() noexcept {
    if (sorted_.capacity() > kKeptEntries) {
        sorted_.release();
    } else {
        sorted_.clear();
    }
    if (late_.capacity() > kKeptEntries) {
        std::vector<Entry>().swap(late_);
    } else {
        late_.clear();
    }
    // held_ keeps room for the largest group placed so far; an empty queue needs none.
    if (held_.capacity() > kKeptEntries) {
        held_.release();
    } else {
        held_.clear();
    }
    count_ = 0;
    bytes_ = 0;
}

}  // namespace wexlor
