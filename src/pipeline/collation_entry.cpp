#include "pipeline/collation_entry.h"

#include <algorithm>

namespace wexlor {

namespace {

inline bool byOffset(const Piece& a, const Piece& b) noexcept { return a.offset < b.offset; }

// The largest power of two not above n (n > 0): the size of the first run of a list of n pieces.
uint32_t leadingRun(uint32_t n) noexcept { return uint32_t{1} << (31 - __builtin_clz(n)); }

}  // namespace

PieceList& PieceList::operator=(PieceList&& other) noexcept {
    if (this == &other) return *this;
    heap_ = std::move(other.heap_);
    size_ = other.size_;
    capacity_ = other.capacity_;
    lowest_ = other.lowest_;
    highest_ = other.highest_;
    ordered_ = other.ordered_;
    if (heap_) {
        data_ = heap_.get();
    } else {
        std::copy(other.inline_, other.inline_ + size_, inline_);
        data_ = inline_;
    }
    other.data_ = other.inline_;
    other.size_ = 0;
    other.capacity_ = kInline;
    other.ordered_ = true;
    return *this;
}

void PieceList::grow() {
    const uint32_t capacity = capacity_ * 2;
    std::unique_ptr<Piece[]> grown(new Piece[std::size_t{capacity} + capacity / 2]);
    std::copy(begin(), end(), grown.get());
    heap_ = std::move(grown);
    data_ = heap_.get();
    capacity_ = capacity;
}

void PieceList::insertIntoRuns(const Piece& piece) noexcept {
    const uint32_t before = size_;
    size_ = before + 1;
    if (piece.offset < lowest_) lowest_ = piece.offset;
    data_[before] = piece;
    ordered_ = false;
    mergeTrailingRuns(before);
}

void PieceList::mergeTrailingRuns(uint32_t before) noexcept {
    // The new run of one merges with every trailing run of equal size: one per trailing 1 bit.
    // Runs already in order (pieces in ascending order) merge by a comparison.
    for (uint32_t run = 1; (before & run) != 0; run <<= 1) {
        const uint32_t middle = size_ - run;
        if (data_[middle - 1].offset > data_[middle].offset) mergeRuns(middle - run, middle, size_);
    }
}

Piece* PieceList::findInRuns(uint32_t offset) noexcept {
    if (ordered_) {
        Piece* const at = std::lower_bound(begin(), end(), offset,
                                           [](const Piece& p, uint32_t o) { return p.offset < o; });
        return at != end() && at->offset == offset ? at : nullptr;
    }
    if (size_ <= kShortList) {
        for (Piece& p : *this) {
            if (p.offset == offset) return &p;
        }
        return nullptr;
    }
    uint32_t start = 0;
    for (uint32_t rest = size_; rest != 0;) {
        const uint32_t run = leadingRun(rest);
        Piece* const first = data_ + start;
        Piece* const last = first + run;
        Piece* const at = std::lower_bound(first, last, offset,
                                           [](const Piece& p, uint32_t o) { return p.offset < o; });
        if (at != last && at->offset == offset) return at;
        start += run;
        rest -= run;
    }
    return nullptr;
}

const Piece* PieceList::firstFromInRuns(uint64_t offset) const noexcept {
    if (ordered_) {
        const Piece* const at = std::lower_bound(
            begin(), end(), offset, [](const Piece& p, uint64_t o) { return p.offset < o; });
        return at != end() ? at : nullptr;
    }
    const Piece* best = nullptr;
    if (size_ <= kShortList) {
        for (const Piece& p : *this) {
            if (p.offset >= offset && (best == nullptr || p.offset < best->offset)) best = &p;
        }
        return best;
    }
    uint32_t start = 0;
    for (uint32_t rest = size_; rest != 0;) {
        const uint32_t run = leadingRun(rest);
        const Piece* const first = data_ + start;
        const Piece* const last = first + run;
        const Piece* const at = std::lower_bound(
            first, last, offset, [](const Piece& p, uint64_t o) { return p.offset < o; });
        if (at != last && (best == nullptr || at->offset < best->offset)) best = at;
        start += run;
        rest -= run;
    }
    return best;
}

void PieceList::mergeRuns(uint32_t first, uint32_t middle, uint32_t last) noexcept {
    Piece* const d = data_;
    if (last - first <= kShortList) {
        // Short runs (all that the inline pieces ever form): an insertion sort.
        insertionSort(first, last);
        return;
    }
    // The left run moves aside into the merge room (it holds at most half the pieces); the
    // merge then fills the range from the front and never overtakes the right run's next piece.
    Piece* const room = heap_.get() + capacity_;
    std::copy(d + first, d + middle, room);
    const Piece* left = room;
    const Piece* const leftEnd = room + (middle - first);
    const Piece* right = d + middle;
    const Piece* const rightEnd = d + last;
    Piece* out = d + first;
    while (left != leftEnd && right != rightEnd)
        *out++ = byOffset(*right, *left) ? *right++ : *left++;
    std::copy(left, leftEnd, out);
}

void PieceList::insertionSort(uint32_t first, uint32_t last) noexcept {
    Piece* const d = data_;
    for (uint32_t i = first + 1; i < last; ++i) {
        const Piece p = d[i];
        uint32_t j = i;
        for (; j > first && d[j - 1].offset > p.offset; --j) d[j] = d[j - 1];
        d[j] = p;
    }
}

void PieceList::sortRuns() noexcept {
    ordered_ = true;
    if (size_ <= kShortList) {
        insertionSort(0, size_);
        return;
    }
    // The runs are often in order among themselves already (pieces that came in order).
    bool ordered = true;
    uint32_t start = 0;
    for (uint32_t rest = size_; rest != 0 && ordered;) {
        const uint32_t run = leadingRun(rest);
        start += run;
        rest -= run;
        if (rest != 0 && data_[start - 1].offset > data_[start].offset) ordered = false;
    }
    if (ordered) return;
    std::sort(begin(), end(), [](const Piece& a, const Piece& b) { return a.offset < b.offset; });
}

void Coverage::countWaiting(const PieceList& pieces, uint32_t offset, uint64_t end) noexcept {
    // The new piece starts within the prefix, so it counts at once, whatever waits below it; the
    // waiting pieces then count in offset order for as long as the prefix reaches them.
    if (end > coveredTo) coveredTo = end;
    uint64_t next = scanFrom;  // the waiting pieces not yet looked at lie at or above this
    if (offset >= scanFrom) scanFrom = uint64_t{offset} + 1;
    if (pieces.ordered()) {
        // In offset order (every short list): one search, then a walk. Pieces that arrive in
        // descending order have none counted yet, so the walk starts at the first.
        const Piece* p =
            next <= pieces.lowest()
                ? pieces.begin()
                : std::lower_bound(pieces.begin(), pieces.end(), next,
                                   [](const Piece& q, uint64_t o) { return q.offset < o; });
        for (; p != pieces.end() && p->offset <= coveredTo; ++p) {
            const uint64_t to = uint64_t{p->offset} + p->payloadLength;
            if (to > coveredTo) coveredTo = to;
            next = uint64_t{p->offset} + 1;
        }
    } else {
        for (const Piece* p = pieces.firstFrom(next); p != nullptr && p->offset <= coveredTo;
             p = pieces.firstFrom(next)) {
            const uint64_t to = uint64_t{p->offset} + p->payloadLength;
            if (to > coveredTo) coveredTo = to;
            next = uint64_t{p->offset} + 1;
        }
    }
    if (next > scanFrom) scanFrom = next;
}

}  // namespace wexlor
