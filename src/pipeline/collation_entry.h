// A group under collation (an IPv4 datagram, a SOME/IP-TP message): its pieces by byte offset,
// the sum of their payload lengths, and the payload size of the whole group once the last piece
// has told it. The group is complete when the two sums agree.
//
// A piece is a reference to its record in the stream's arena, not a copy. The pieces of most
// groups fit in the entry itself; a group of more pieces keeps them in one heap array.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "pipeline/record_arena.h"

namespace wexlor {

struct Piece {
    RecordRef record;
    uint32_t offset = 0;         // byte offset within the group
    uint32_t payloadLength = 0;  // what it adds to bytesReceived
};

// Pieces in ascending offset order, at most one per offset.
class PieceList {
public:
    static constexpr uint32_t kInline = 4;

    PieceList() noexcept = default;
    PieceList(PieceList&& other) noexcept : data_(inline_) { *this = std::move(other); }
    PieceList& operator=(PieceList&& other) noexcept;
    PieceList(const PieceList&) = delete;
    PieceList& operator=(const PieceList&) = delete;

    uint32_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    Piece* begin() noexcept { return data(); }
    Piece* end() noexcept { return data() + size_; }
    const Piece* begin() const noexcept { return data(); }
    const Piece* end() const noexcept { return data() + size_; }
    Piece& operator[](uint32_t i) noexcept { return data()[i]; }

    // The piece stored under offset, or null.
    Piece* find(uint32_t offset) noexcept {
        // Pieces mostly arrive in offset order: nothing is stored at or above a new one.
        if (size_ == 0 || data()[size_ - 1].offset < offset) return nullptr;
        for (Piece& p : *this) {
            if (p.offset >= offset) return p.offset == offset ? &p : nullptr;
        }
        return nullptr;
    }
    // Makes room for one more piece, so that the next insert cannot fail. Strong guarantee.
    void reserveOneMore() {
        if (size_ == capacity_) grow();
    }
    // Inserts a piece whose offset is not stored yet, in offset order; there must be room.
    void insert(const Piece& piece) noexcept {
        Piece* const first = data();
        Piece* at = first + size_;
        // From the back: pieces mostly arrive in offset order.
        while (at != first && at[-1].offset > piece.offset) {
            *at = at[-1];
            --at;
        }
        *at = piece;
        ++size_;
    }
    // Forgets every piece and gives back the heap array.
    void clear() noexcept {
        heap_.reset();
        data_ = inline_;
        size_ = 0;
        capacity_ = kInline;
    }

private:
    Piece* data() noexcept { return data_; }
    const Piece* data() const noexcept { return data_; }
    void grow();

    Piece inline_[kInline];
    std::unique_ptr<Piece[]> heap_;
    Piece* data_ = inline_;  // inline_, or the heap array once there are more pieces
    uint32_t size_ = 0;
    uint32_t capacity_ = kInline;
};

struct CollationEntry {
    uint16_t instanceId = 0;     // IPv4 Identification, or SOME/IP Session ID
    uint64_t bytesReceived = 0;  // sum of the payload lengths of the stored pieces
    uint64_t bytesExpected = 0;  // payload size of the whole group; 0 until the last piece came
    PieceList pieces;

    bool isComplete() const noexcept { return bytesReceived == bytesExpected; }
};

}  // namespace wexlor
