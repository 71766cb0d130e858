#include "pipeline/collation_entry.h"

#include <algorithm>

namespace wexlor {

PieceList& PieceList::operator=(PieceList&& other) noexcept {
    if (this == &other) return *this;
    heap_ = std::move(other.heap_);
    size_ = other.size_;
    capacity_ = other.capacity_;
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
    std::unique_ptr<Piece[]> grown(new Piece[capacity]);
    std::copy(begin(), end(), grown.get());
    heap_ = std::move(grown);
    data_ = heap_.get();
    capacity_ = capacity;
}

}  // namespace wexlor
