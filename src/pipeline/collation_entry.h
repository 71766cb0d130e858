// A group under collation (an IPv4 datagram, a SOME/IP-TP message): its pieces, which bytes of
// the group they cover, and the group's payload size once its last piece has told it.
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
    uint32_t payloadLength = 0;  // the group bytes it carries
    uint32_t payloadStart = 0;   // where those bytes start, from the start of the stored record
};

// The pieces of a group, at most one per offset, kept as sorted runs so that any arrival order
// costs O(log K) amortised per insertion (K pieces) and a lookup by offset O(log^2 K).
//
// The runs follow the binary digits of the size: a list of 13 pieces holds runs of 8, 4 and 1,
// in that order, each ascending by offset. An insertion appends a run of one and merges the
// trailing runs of equal size, like a carry; a merge whose two runs are already in order (pieces
// arriving in ascending offset order, the common case) costs one comparison, so that case stays
// O(1) per piece. Storage order is therefore not offset order until sortByOffset(). Lists of up
// to kShortList pieces (most groups) are simply kept in order by insertion.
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
    // In storage order: by runs, not by offset, until sortByOffset().
    Piece* begin() noexcept { return data_; }
    Piece* end() noexcept { return data_ + size_; }
    const Piece* begin() const noexcept { return data_; }
    const Piece* end() const noexcept { return data_ + size_; }
    Piece& operator[](uint32_t i) noexcept { return data_[i]; }

    // The piece stored under offset, or null.
    Piece* find(uint32_t offset) noexcept {
        // Arrivals in ascending or descending order never look further than this.
        if (size_ == 0 || offset < lowest_ || offset > highest_) return nullptr;
        return findInRuns(offset);
    }
    // The piece with the smallest offset not below `offset`, or null.
    const Piece* firstFrom(uint64_t offset) const noexcept {
        if (size_ == 0 || offset > highest_) return nullptr;
        return firstFromInRuns(offset);
    }
    // The smallest and the largest offset stored; the list must not be empty.
    uint32_t lowest() const noexcept { return lowest_; }
    uint32_t highest() const noexcept { return highest_; }
    // True when storage order is offset order (always so for up to kShortList pieces).
    bool ordered() const noexcept { return ordered_; }

    // Lists this short are kept in offset order by insertion; longer ones grow in runs.
    static constexpr uint32_t kShortList = 8;
    // Makes room for one more piece, so that the next insert cannot fail. Strong guarantee.
    void reserveOneMore() {
        if (size_ == capacity_) grow();
    }
    // Adds a piece whose offset is not stored yet; there must be room.
    void insert(const Piece& piece) noexcept {
        if (size_ == 0 || piece.offset > highest_) {
            append(piece);
        } else if (size_ < kShortList) {
            // A short list stays in offset order: a few moves at most.
            Piece* at = data_ + size_;
            for (; at != data_ && at[-1].offset > piece.offset; --at) *at = at[-1];
            *at = piece;
            ++size_;
            if (piece.offset < lowest_) lowest_ = piece.offset;
        } else {
            insertIntoRuns(piece);
        }
    }
    // Adds a piece past every one held (pieces in ascending order, the common case); there must
    // be room.
    void append(const Piece& piece) noexcept {
        const uint32_t before = size_;
        if (before == 0) lowest_ = piece.offset;  // an empty list is ordered
        data_[before] = piece;
        size_ = before + 1;
        highest_ = piece.offset;
        if (before >= kShortList) mergeTrailingRuns(before);
    }
    // Puts the pieces in ascending offset order (one run), in place.
    void sortByOffset() noexcept {
        if (!ordered_) sortRuns();
    }
    // Forgets every piece and gives back the heap array.
    void clear() noexcept {
        heap_.reset();
        data_ = inline_;
        size_ = 0;
        capacity_ = kInline;
        ordered_ = true;
    }

private:
    void grow();
    // Adds a piece below the highest offset to a list of kShortList pieces or more.
    void insertIntoRuns(const Piece& piece) noexcept;
    // Merges the run of one just appended after `before` pieces with every trailing run of
    // equal size.
    void mergeTrailingRuns(uint32_t before) noexcept;
    Piece* findInRuns(uint32_t offset) noexcept;
    const Piece* firstFromInRuns(uint64_t offset) const noexcept;
    // Merges the ascending runs [first, middle) and [middle, last), not in order, into one.
    void mergeRuns(uint32_t first, uint32_t middle, uint32_t last) noexcept;
    void sortRuns() noexcept;
    void insertionSort(uint32_t first, uint32_t last) noexcept;

    Piece inline_[kInline];
    // capacity_ pieces, then capacity_ / 2 of room for merging
    std::unique_ptr<Piece[]> heap_;
    Piece* data_ = inline_;  // inline_, or the heap array once there are more pieces
    uint32_t size_ = 0;
    uint32_t capacity_ = kInline;
    uint32_t lowest_ = 0;   // smallest offset stored, when not empty
    uint32_t highest_ = 0;  // largest offset stored, when not empty
    bool ordered_ = true;   // storage order is offset order
};

// Which bytes of a group its pieces cover, kept exact in O(1) amortised per piece when pieces do
// not overlap and in O(log^2 K) when they arrive out of order.
//
// Every byte of [0, coveredTo) is covered. The pieces below scanFrom have all been counted into
// that prefix; a piece at or above it waits until the prefix reaches its offset. Pieces with no
// payload cover nothing. The group is complete when the prefix ends exactly at the end its last
// piece gave and no piece reaches past that end; until a last piece came the end is 0, so a group
// of empty pieces alone is complete at once.
struct Coverage {
    uint64_t expected = 0;   // payload size of the whole group, from its last piece; 0 until then
    uint64_t coveredTo = 0;  // end of the covered prefix
    uint64_t reach = 0;      // largest end of a piece with payload
    uint64_t scanFrom = 0;   // pieces below this offset are counted in the prefix

    bool complete() const noexcept { return coveredTo == expected && reach == expected; }
    // The coverage once a piece is added to `pieces` (which do not hold it yet; null when the
    // group starts afresh with it).
    Coverage adding(const PieceList* pieces, uint32_t offset, uint32_t payloadLength,
                    bool last) const noexcept {
        if (pieces == nullptr || pieces->empty() || offset > pieces->highest()) {
            return appending(offset, payloadLength, last);
        }
        Coverage c = *this;
        const uint64_t end = uint64_t{offset} + payloadLength;
        if (last) c.expected = end;
        if (payloadLength != 0 && end > c.reach) c.reach = end;
        // Every waiting piece lies past the prefix; one that does too changes nothing of it.
        if (offset > c.coveredTo) return c;
        c.countWaiting(*pieces, offset, end);
        return c;
    }
    // The same for a piece beyond every stored one (pieces in order): nothing waits, so it
    // alone can extend the prefix.
    Coverage appending(uint32_t offset, uint32_t payloadLength, bool last) const noexcept {
        Coverage c = *this;
        const uint64_t end = uint64_t{offset} + payloadLength;
        if (last) c.expected = end;
        if (payloadLength != 0 && end > c.reach) c.reach = end;
        if (offset <= c.coveredTo) {
            if (end > c.coveredTo) c.coveredTo = end;
            c.scanFrom = uint64_t{offset} + 1;
        }
        return c;
    }

private:
    // Counts the new piece [offset, end), which starts within the prefix, and the waiting pieces
    // that the growing prefix then reaches, in offset order.
    void countWaiting(const PieceList& pieces, uint32_t offset, uint64_t end) noexcept;
};

struct CollationEntry {
    Coverage coverage;
    uint64_t newest = 0;  // number of the record of the piece taken last
    PieceList pieces;

    bool isComplete() const noexcept { return coverage.complete(); }
};

}  // namespace wexlor
