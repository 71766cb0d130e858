// The collation scheme shared by the IPv4 fragment and the SOME/IP-TP segment collators.
//
// A group is collected in the CollationEntry of its key. It is complete when its pieces cover
// every byte from offset 0 to the end that its last piece gives (offset plus payload length,
// summed in 64 bits), with no gap and nothing past that end; overlapping pieces count once. Its
// pieces then move into the output queue together, in offset order, under the timestamp of the
// lowest-offset piece, and the entry is removed, so that a later group under the same key is
// collated afresh.
//
// A piece at an offset the group already holds is compared with the held piece by its payload
// bytes. The same bytes make it a repeat: it takes the held piece's place (the one stored last is
// the one emitted) and changes nothing else. Other bytes mean that a new group reuses the key
// (a sender that wrapped its IPv4 Identification, say, after a datagram lost a piece): the open
// group is given up, its pieces released without being emitted, and the piece starts the new one.
//
// Groups expire: the collator numbers the records offered to it (every record that reaches the
// collation step: not those refused for a full queue or for inconsistent lengths, which a host
// offers again, nor the end-of-stream record), and before each one it gives up, the same way,
// every open group whose newest piece is more than the high watermark of records behind it. The
// table keeps its groups listed by their newest piece, so this costs O(1) per record plus the
// release of each group given up.
//
// Every step that can fail (a new entry, room for one more piece, room in the queue for the
// whole group, the record's place in the arena) is taken before anything changes, so a call
// either collates the record completely or, on bad_alloc, leaves everything as it was.
#pragma once

#include <cstdint>
#include <cstring>

#include "pipeline/collation_table.h"
#include "pipeline/keyed_hash.h"
#include "pipeline/output_queue.h"
#include "pipeline/record_arena.h"
#include "pipeline/record_split.h"
#include "pipeline/stored_record.h"

namespace wexlor {

// What the collator learns of a piece from its frame.
struct PieceOffer {
    uint32_t offset = 0;  // byte offset within the group
    uint32_t payloadLength = 0;
    uint32_t payloadStart = 0;  // from the record's start; the payload lies in the frame
    bool last = false;          // the piece that tells the group's size
};

// What a collator has done since it was made, for tests and hosts that look inside.
struct CollatorCounters {
    uint64_t piecesTaken = 0;      // records stored as pieces
    uint64_t groupsCompleted = 0;  // groups moved into the queue
    uint64_t repeats = 0;          // pieces that repeated a held one with the same payload
    uint64_t groupsReplaced = 0;   // open groups given up for a piece with other payload bytes
    uint64_t groupsExpired = 0;    // open groups given up for age
    uint64_t piecesDropped = 0;    // records released without being emitted, by all three
};

template <class Key>
class GroupCollator {
public:
    using Table = CollationTable<Key>;

    GroupCollator() noexcept : table_(drawHashSeed(this)) {}
    explicit GroupCollator(uint64_t seed) noexcept : table_(seed) {}
    GroupCollator(const GroupCollator&) = delete;
    GroupCollator& operator=(const GroupCollator&) = delete;

    // Numbers the record being offered and gives up every open group whose newest piece is more
    // than `window` records before it. Returns the record's number.
    uint64_t beginOffer(uint64_t window, RecordArena& arena) noexcept {
        const uint64_t recordNumber = ++offered_;
        // The common case, one comparison: no group can be old enough yet.
        if (recordNumber - oldestBound_ > window) expire(recordNumber, window, arena);
        return recordNumber;
    }

    // Stores the record and files it under key; recordNumber is its number from beginOffer().
    // True when the piece completed its group, which is then in the queue.
    bool collate(const Key& key, const PieceOffer& piece, const RecordView& record,
                 uint64_t recordNumber, RecordArena& arena, OutputQueue& queue) {
        bool inserted = false;
        typename Table::Slot& slot = table_.findOrInsert(key, inserted);
        const PieceList& pieces = slot.entry.pieces;
        // The common case, pieces in ascending order: past every piece held, so neither a
        // repeat nor a piece that others wait for.
        if (pieces.empty() || piece.offset > pieces.highest()) {
            return append(slot, inserted, piece, record, recordNumber, arena, queue);
        }
        return addAmongHeld(slot, piece, record, recordNumber, arena, queue);
    }

    // Gives up every open group whose newest piece is more than `window` records before
    // recordNumber.
    void expire(uint64_t recordNumber, uint64_t window, RecordArena& arena) noexcept {
        while (typename Table::Slot* oldest = table_.oldest()) {
            if (recordNumber - oldest->entry.newest <= window) {
                oldestBound_ = oldest->entry.newest;
                return;
            }
            ++counters_.groupsExpired;
            releasePieces(oldest->entry, arena);
            table_.erase(*oldest);
        }
        // Every group made from now on has a newer piece than this record.
        oldestBound_ = recordNumber;
    }

    // Shrinks the table after a burst of groups; see CollationTable::trim.
    void trim() noexcept { table_.trim(); }

    // Releases every piece held and forgets every group.
    void clear(RecordArena& arena) noexcept {
        table_.forEach([&](typename Table::Slot& slot) {
            for (const Piece& p : slot.entry.pieces)
                arena.release(p.record, storedLength(arena.at(p.record)));
            slot.entry.pieces.clear();
        });
        table_.clear();
    }

    // Every piece held, for moving records within the arena.
    template <class Visit>
    void forEachPiece(Visit&& visit) {
        table_.forEach([&](typename Table::Slot& slot) {
            for (Piece& p : slot.entry.pieces) visit(p);
        });
    }

    const Table& table() const noexcept { return table_; }
    const CollatorCounters& counters() const noexcept { return counters_; }

private:
    using Slot = typename Table::Slot;

    // collate() for a piece past every one held, in a new entry when `inserted`.
    bool append(Slot& slot, bool inserted, const PieceOffer& piece, const RecordView& record,
                uint64_t recordNumber, RecordArena& arena, OutputQueue& queue) {
        CollationEntry& entry = slot.entry;
        const Coverage coverage =
            entry.coverage.appending(piece.offset, piece.payloadLength, piece.last);
        const bool complete = coverage.complete();
        RecordRef stored;
        try {
            entry.pieces.reserveOneMore();
            if (complete) queue.reserve(entry.pieces.size() + 1);
            stored = arena.store(record.start, record.storedLength());
        } catch (...) {
            // An entry made for this piece alone must not stay behind empty.
            if (inserted) table_.erase(slot);
            throw;
        }
        // Nothing below fails.
        if (piece.offset != 0) markContinuation(arena.at(stored));
        ++counters_.piecesTaken;
        entry.pieces.append(Piece{stored, piece.offset, piece.payloadLength, piece.payloadStart});
        return finish(slot, coverage, recordNumber, arena, queue);
    }

    // collate() for a piece at or below the highest offset held: a new offset, a repeat, or a
    // piece that replaces the group. The entry is not new.
    bool addAmongHeld(Slot& slot, const PieceOffer& piece, const RecordView& record,
                      uint64_t recordNumber, RecordArena& arena, OutputQueue& queue) {
        CollationEntry& entry = slot.entry;
        Piece* const held = entry.pieces.find(piece.offset);
        const bool replace = held != nullptr && !samePayload(*held, piece, record, arena);
        const bool repeat = held != nullptr && !replace;

        // The coverage as it will be once the piece is stored.
        Coverage coverage;
        if (held == nullptr) {
            coverage =
                entry.coverage.adding(&entry.pieces, piece.offset, piece.payloadLength, piece.last);
        } else if (replace) {
            coverage = Coverage{}.appending(piece.offset, piece.payloadLength, piece.last);
        } else {
            coverage = entry.coverage;
            if (piece.last) coverage.expected = uint64_t{piece.offset} + piece.payloadLength;
        }
        const bool complete = coverage.complete();

        // The entry holds pieces, so nothing needs undoing when a step fails.
        if (held == nullptr) entry.pieces.reserveOneMore();
        if (complete) queue.reserve(replace ? 1 : entry.pieces.size() + (repeat ? 0 : 1));
        const RecordRef stored = arena.store(record.start, record.storedLength());

        // Nothing below fails.
        if (piece.offset != 0) markContinuation(arena.at(stored));
        ++counters_.piecesTaken;
        if (replace) {
            ++counters_.groupsReplaced;
            releasePieces(entry, arena);
        }
        if (repeat) {
            ++counters_.repeats;
            ++counters_.piecesDropped;
            arena.release(held->record, storedLength(arena.at(held->record)));
            held->record = stored;
            held->payloadStart = piece.payloadStart;
        } else {
            entry.pieces.insert(
                Piece{stored, piece.offset, piece.payloadLength, piece.payloadStart});
        }
        return finish(slot, coverage, recordNumber, arena, queue);
    }

    // The end of collate() once the piece is stored: keeps the group's coverage and notes the
    // piece's number, or moves the complete group into the queue (for which there is room) and
    // removes its entry.
    bool finish(Slot& slot, const Coverage& coverage, uint64_t recordNumber, RecordArena& arena,
                OutputQueue& queue) {
        CollationEntry& entry = slot.entry;
        if (!coverage.complete()) {
            entry.coverage = coverage;
            entry.newest = recordNumber;
            table_.touch(slot);
            return false;
        }
        entry.pieces.sortByOffset();
        const uint64_t key0 = timestampOf(arena.at(entry.pieces[0].record));
        for (const Piece& p : entry.pieces) queue.push(key0, p.record, spanOf(arena.at(p.record)));
        ++counters_.groupsCompleted;
        table_.erase(slot);  // which forgets the pieces
        return true;
    }

    static bool samePayload(const Piece& held, const PieceOffer& piece, const RecordView& record,
                            const RecordArena& arena) noexcept {
        return held.payloadLength == piece.payloadLength &&
               std::memcmp(arena.at(held.record) + held.payloadStart,
                           record.start + piece.payloadStart, piece.payloadLength) == 0;
    }
    // Gives up the group: its pieces are released without being emitted.
    void releasePieces(CollationEntry& entry, RecordArena& arena) noexcept {
        counters_.piecesDropped += entry.pieces.size();
        for (const Piece& p : entry.pieces)
            arena.release(p.record, storedLength(arena.at(p.record)));
        entry.pieces.clear();
        entry.coverage = Coverage{};
    }

    Table table_;
    CollatorCounters counters_;
    uint64_t offered_ = 0;  // records offered over the collator's life
    // No open group's newest piece is older than this record number: the oldest group's, as
    // expire() last saw it. Later pieces, erasures and new groups only make the oldest newer.
    uint64_t oldestBound_ = 0;
};

}  // namespace wexlor
