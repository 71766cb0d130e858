#include "pipeline/collation_entry.h"

#include <algorithm>

namespace wexlor {

PieceList& PieceList::operator=(PieceList&& other) noexcept {
    if (this == &other) return *this;
    heap_ = std::move(other.heap_);
    size_ = other.size_;
    capacity_ = other.capacity_;
    if (!heap_) std::copy(other.inline_, other.inline_ + size_, inline_);
    other.size_ = 0;
    other.capacity_ = kInline;
    return *this;
}

Piece* PieceList::find(uint32_t offset) noexcept {
    Piece* const first = begin();
    Piece* const last = end();
    // Pieces mostly arrive in offset order: look at the last one first.
    if (size_ != 0 && last[-1].offset < offset) return nullptr;
    Piece* const at = std::lower_bound(first, last, offset,
                                       [](const Piece& p, uint32_t o) { return p.offset < o; });
    return at != last && at->offset == offset ? at : nullptr;
}

void PieceList::reserveOneMore() {
    if (size_ < capacity_) return;
    const uint32_t capacity = capacity_ * 2;
    std::unique_ptr<Piece[]> grown(new Piece[capacity]);
    std::copy(begin(), end(), grown.get());
    heap_ = std::move(grown);
    capacity_ = capacity;
}

void PieceList::insert(const Piece& piece) noexcept {
    Piece* const first = begin();
    Piece* last = end();
    Piece* at = last;
    while (at != first && at[-1].offset > piece.offset) --at;
    std::copy_backward(at, last, last + 1);
    *at = piece;
    ++size_;
}

void PieceList::clear() noexcept {
    heap_.reset();
    size_ = 0;
    capacity_ = kInline;
}

}  // namespace wexlor
