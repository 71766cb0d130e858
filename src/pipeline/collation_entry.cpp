#include "pipeline/collation_entry.h"

#include <algorithm>

namespace wexlor {

namespace {

bool byOffset(const Piece& a, const Piece& b) noexcept { return a.offset < b.offset; }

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
    if (heap_) {
        data_ = heap_.get();
    } else {
        std::copy(other.inline_, other.inline_ + size_, inline_);
        data_ = inline_;
    }
    other.data_ = other.inline_;
    other.size_ = 0;
    other.capacity_ = kInline;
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

Piece* PieceList::find(uint32_t offset) noexcept {
    // Arrivals in ascending or descending order never look further than this.
    if (size_ == 0 || offset < lowest_ || offset > highest_) return nullptr;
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

const Piece* PieceList::firstFrom(uint64_t offset) const noexcept {
    if (size_ == 0 || offset > highest_) return nullptr;
    if (offset <= lowest_ && size_ == 1) return data_;
    const Piece* best = nullptr;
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

void PieceList::insert(const Piece& piece) noexcept {
    const uint32_t before = size_;
    data_[before] = piece;
    size_ = before + 1;
    if (before == 0) {
        lowest_ = highest_ = piece.offset;
        return;
    }
    lowest_ = std::min(lowest_, piece.offset);
    highest_ = std::max(highest_, piece.offset);
    // The new run of one merges with every trailing run of equal size: one per trailing 1 bit.
    for (uint32_t run = 1; (before & run) != 0; run <<= 1) {
        mergeRuns(size_ - 2 * run, size_ - run, size_);
    }
}

void PieceList::mergeRuns(uint32_t first, uint32_t middle, uint32_t last) noexcept {
    Piece* const d = data_;
    if (d[middle - 1].offset < d[middle].offset) return;  // already in order
    if (last - first <= 8) {
        // Short runs (all that the inline pieces ever form): an insertion sort.
        for (uint32_t i = middle; i < last; ++i) {
            const Piece p = d[i];
            uint32_t j = i;
            for (; j > first && d[j - 1].offset > p.offset; --j) d[j] = d[j - 1];
            d[j] = p;
        }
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

void PieceList::sortByOffset() noexcept {
    // The runs are often in order among themselves already (pieces that came in order).
    bool ordered = true;
    uint32_t start = 0;
    for (uint32_t rest = size_; rest != 0 && ordered;) {
        const uint32_t run = leadingRun(rest);
        start += run;
        rest -= run;
        if (rest != 0 && data_[start - 1].offset > data_[start].offset) ordered = false;
    }
    if (!ordered) std::sort(begin(), end(), byOffset);
}

Coverage Coverage::adding(const PieceList* pieces, uint32_t offset, uint32_t payloadLength,
                          bool last) const noexcept {
    Coverage c = *this;
    const uint64_t end = uint64_t{offset} + payloadLength;
    if (last) c.expected = end;
    if (payloadLength != 0) c.reach = std::max(c.reach, end);
    // Every waiting piece lies past the prefix; one that does too changes nothing of it.
    if (offset > c.coveredTo) return c;
    bool waiting = offset >= c.scanFrom;
    if (!waiting && payloadLength != 0) c.coveredTo = std::max(c.coveredTo, end);
    // Count the new piece and the waiting pieces that the growing prefix reaches, in offset
    // order. Pieces that come in order are counted here at once, at O(1) each.
    for (;;) {
        const Piece* const p = pieces != nullptr ? pieces->firstFrom(c.scanFrom) : nullptr;
        uint64_t at = 0;
        uint64_t to = 0;
        if (waiting && (p == nullptr || offset < p->offset)) {
            at = offset;
            to = end;
            waiting = false;
        } else if (p != nullptr) {
            at = p->offset;
            to = uint64_t{p->offset} + p->payloadLength;
        } else {
            break;
        }
        if (at > c.coveredTo) break;
        c.coveredTo = std::max(c.coveredTo, to);
        c.scanFrom = at + 1;
    }
    return c;
}

}  // namespace wexlor
