#include "pipeline/output_queue.h"

#include <algorithm>

namespace wexlor {

void OutputQueue::reserve(std::size_t additional) {
    sorted_.reserve(additional);
    reserveLate(additional);
}

void OutputQueue::reserveLate(std::size_t additional) {
    const std::size_t needed = late_.size() + additional;
    if (needed <= late_.capacity()) return;
    // Grown geometrically: a run of late records costs amortised O(1) per record to place.
    const std::size_t doubled = 2 * late_.capacity();
    late_.reserve(needed > doubled ? needed : doubled);
}

void OutputQueue::pushSlow(uint64_t key, RecordRef record) {
    Entry entry{key, nextSequence_, record};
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
    ++nextSequence_;
}

void OutputQueue::popLate() noexcept {
    std::pop_heap(late_.begin(), late_.end(), heapAfter);
    late_.pop_back();
}

void OutputQueue::clear() noexcept {
    sorted_.clear();
    late_.clear();
    bytes_ = 0;
}

}  // namespace wexlor
