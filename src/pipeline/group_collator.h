// The collation scheme shared by the IPv4 fragment and the SOME/IP-TP segment collators.
//
// A group is collected in the CollationEntry of its key. Each piece adds its payload length to
// the group's received bytes (a piece at an offset already stored replaces that piece and its
// length), and the last piece sets the expected total: offset plus payload length, summed in 64
// bits. When the two sums agree the group is complete: its pieces move into the output queue
// together, in offset order, under the timestamp of the lowest-offset piece, and the entry is
// removed, so that a later group under the same key is collated afresh.
//
// Every step that can fail (a new entry, room for one more piece, room in the queue for the
// whole group, the record's place in the arena) is taken before anything changes, so a call
// either collates the record completely or, on bad_alloc, leaves everything as it was.
#pragma once

#include <cstdint>

#include "pipeline/collation_table.h"
#include "pipeline/output_queue.h"
#include "pipeline/record_arena.h"
#include "pipeline/stored_record.h"

namespace wexlor {

// What the collator learns of a piece from its frame.
struct PieceOffer {
    uint16_t instanceId = 0;  // IPv4 Identification, or SOME/IP Session ID
    uint32_t offset = 0;      // byte offset within the group
    uint32_t payloadLength = 0;
    bool last = false;  // the piece that tells the group's size
};

template <class Key>
class GroupCollator {
public:
    using Table = CollationTable<Key>;

    // Stores the record and files it under key. With restartOnNewInstance, a piece whose
    // instance differs from its entry's starts the entry afresh, releasing what was collected.
    // True when the piece completed its group, which is then in the queue.
    bool collate(const Key& key, const PieceOffer& piece, bool restartOnNewInstance,
                 const IncomingRecord& record, RecordArena& arena, OutputQueue& queue) {
        bool inserted = false;
        typename Table::Slot& slot = table_.findOrInsert(key, inserted);
        CollationEntry& entry = slot.entry;
        if (inserted) entry.instanceId = piece.instanceId;
        const bool restart = restartOnNewInstance && entry.instanceId != piece.instanceId;

        // The sums as they will be once the piece is stored.
        Piece* const replaced = restart ? nullptr : entry.pieces.find(piece.offset);
        const uint64_t received = (restart ? 0 : entry.bytesReceived) -
                                  (replaced != nullptr ? replaced->payloadLength : 0) +
                                  piece.payloadLength;
        const uint64_t expected = piece.last ? uint64_t{piece.offset} + piece.payloadLength
                                             : (restart ? 0 : entry.bytesExpected);
        const bool complete = received == expected;

        RecordRef stored;
        try {
            if (!restart && replaced == nullptr) entry.pieces.reserveOneMore();
            if (complete) {
                queue.reserve(restart ? 1 : entry.pieces.size() + (replaced == nullptr ? 1 : 0));
            }
            stored = arena.store(record.bytes, record.storedLength);
        } catch (...) {
            // An entry made for this piece alone must not stay behind empty.
            if (inserted) table_.erase(slot);
            throw;
        }

        // Nothing below fails.
        if (piece.offset != 0) markContinuation(arena.at(stored));
        if (restart) {
            releasePieces(entry, arena);
            entry.instanceId = piece.instanceId;
        }
        if (replaced != nullptr) {
            arena.release(replaced->record, storedLength(arena.at(replaced->record)));
            replaced->record = stored;
            replaced->payloadLength = piece.payloadLength;
        } else {
            entry.pieces.insert(Piece{stored, piece.offset, piece.payloadLength});
        }
        entry.bytesReceived = received;
        entry.bytesExpected = expected;
        if (!complete) return false;

        const uint64_t key0 = timestampOf(arena.at(entry.pieces[0].record));
        for (const Piece& p : entry.pieces) queue.push(key0, p.record, spanOf(arena.at(p.record)));
        entry.pieces.clear();
        table_.erase(slot);
        return true;
    }

    // Releases every piece held and forgets every group.
    void clear(RecordArena& arena) noexcept {
        table_.forEach([&](typename Table::Slot& slot) { releasePieces(slot.entry, arena); });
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

private:
    static void releasePieces(CollationEntry& entry, RecordArena& arena) noexcept {
        for (const Piece& p : entry.pieces)
            arena.release(p.record, storedLength(arena.at(p.record)));
        entry.pieces.clear();
        entry.bytesReceived = 0;
        entry.bytesExpected = 0;
    }

    Table table_;
};

}  // namespace wexlor
