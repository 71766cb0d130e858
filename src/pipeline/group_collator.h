// The collation scheme shared by the IPv4 fragment and the SOME/IP-TP segment collators.
//
// A collator is made for one stream, bound to the stream's arena and output queue. Its protocol
// reads a record's frame and says whether it is a piece to collate (and under which key, at
// which offset, with how many payload bytes, and whether it tells the group's end), a record to
// pass, or one to refuse; the collator does the rest, the same for every protocol.
//
// A group is collected in the CollationEntry of its key. It is complete when its pieces cover
// every byte from offset 0 to the end that its last piece gives (offset plus payload length,
// summed in 64 bits), with no gap and nothing past that end; overlapping pieces count once. Its
// pieces then move into the output queue together, in offset order, under the timestamp of the
// lowest-offset piece, and the entry is removed, so that a later group under the same key is
// collated afresh.
//
// A piece at an offset the group already holds is a repeat or starts a new group, by its payload
// bytes (collation_policy.h). Groups expire: the collator numbers the records offered to it
// (every record that reaches the collation step: not those refused for a full queue or for
// inconsistent lengths, which a host offers again, nor the end-of-stream record), and before
// each one it gives up every open group whose newest piece is more than the window of records
// behind it. The table keeps its groups listed by their newest piece, so this costs O(1) per
// record plus the pieces of each group given up.
//
// A group given up, and the earlier copy of a repeated piece, are released unseen; with the
// every-frame option they are queued instead, each piece on its own under its own timestamp (the
// pieces of a group in offset order), with its verdict in its flags.
//
// Every step that can fail (a new entry, room for one more piece, room in the queue for what
// leaves, the record's place in the arena) is taken before anything changes, so an offer either
// collates the record completely or, on bad_alloc, leaves everything as it was.
#pragma once

#include <cstdint>
#include <cstring>

#include "pipeline/collation_outcome.h"
#include "pipeline/collation_policy.h"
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
    // pieces that did not leave with a complete group, by all three: released unseen, or with
    // the every-frame option queued alone
    uint64_t piecesDropped = 0;
};

// A Protocol gives `using Key`, and
//     static CollationOutcome read(const RecordView&, Key&, PieceOffer&) noexcept;
// which fills the key and the piece and answers kTaken for a piece to collate, kPassed for a
// record to queue as it is, and kRefused for one the stream refuses (or, with the every-frame
// option, queues with a verdict of its own). The record's frame bytes lie in the buffer.
template <class Protocol>
class GroupCollator {
public:
    using Key = typename Protocol::Key;
    using Table = CollationTable<Key>;

    GroupCollator(RecordArena& arena, OutputQueue& queue, const CollationSettings& settings,
                  uint64_t seed) noexcept
        : arena_(arena), queue_(queue), settings_(settings), table_(seed) {}
    GroupCollator(RecordArena& arena, OutputQueue& queue,
                  const CollationSettings& settings) noexcept
        : GroupCollator(arena, queue, settings, drawHashSeed(this)) {}
    GroupCollator(const GroupCollator&) = delete;
    GroupCollator& operator=(const GroupCollator&) = delete;

    // Numbers the record, gives up the groups it leaves behind, and collates it when the protocol
    // makes it a piece. On bad_alloc the record was not taken (groups that expired stay given
    // up) and nothing else changed. Kept out of the insertion loop, which then stays small
    // enough for its own values to stay in registers; the frame reading and the group logic are
    // inlined here instead.
    [[gnu::noinline]] CollationOutcome offer(const RecordView& record) {
        const uint64_t recordNumber = beginOffer();
        Key key;
        PieceOffer piece;
        const CollationOutcome outcome = Protocol::read(record, key, piece);
        if (outcome == CollationOutcome::kTaken) collate(key, piece, record, recordNumber);
        return outcome;
    }

    // With the every-frame option, queues the pieces of every open group (oldest newest piece
    // first) with the verdict kOpenAtEnd, making room for `more` pushes besides: what the end of
    // the stream does before its record is queued. Strong guarantee.
    void giveUpOpenGroups(std::size_t more) {
        if (!settings_.keepEveryFrame) {
            queue_.reserveScattered(more);
            return;
        }
        std::size_t pieces = 0;
        table_.forEach([&](const Slot& slot) { pieces += slot.entry.pieces.size(); });
        queue_.reserveScattered(pieces + more);
        while (Slot* oldest = table_.oldest()) {
            giveUp(oldest->entry, Verdict::kOpenAtEnd);
            table_.erase(*oldest);
        }
    }

    // Shrinks the table after a burst of groups; see CollationTable::trim.
    void trim() noexcept { table_.trim(); }

    // Releases every piece held and forgets every group.
    void clear() noexcept {
        table_.forEach([&](Slot& slot) {
            releasePieces(slot.entry);
            slot.entry.pieces.clear();
        });
        table_.clear();
    }

    // Every piece held, for moving records within the arena.
    template <class Visit>
    void forEachPiece(Visit&& visit) {
        table_.forEach([&](Slot& slot) {
            for (Piece& p : slot.entry.pieces) visit(p);
        });
    }

    const Table& table() const noexcept { return table_; }
    const CollatorCounters& counters() const noexcept { return counters_; }

private:
    using Slot = typename Table::Slot;

    // Numbers the record being offered and gives up every open group whose newest piece is more
    // than the window of records before it. Returns the record's number. With the every-frame
    // option, room for the pieces given up is made first; when that fails nothing changed.
    uint64_t beginOffer() {
        const uint64_t recordNumber = offered_ + 1;
        // The common case, one comparison: no group can be old enough yet.
        if (recordNumber - oldestBound_ > settings_.window) expire(recordNumber);
        offered_ = recordNumber;
        return recordNumber;
    }

    void expire(uint64_t recordNumber) {
        if (settings_.keepEveryFrame) {
            std::size_t pieces = 0;
            for (Slot* s = table_.oldest(); s != nullptr && expired(*s, recordNumber);
                 s = table_.newer(*s)) {
                pieces += s->entry.pieces.size();
            }
            queue_.reserveScattered(pieces);
        }
        while (Slot* oldest = table_.oldest()) {
            if (!expired(*oldest, recordNumber)) {
                oldestBound_ = oldest->entry.newest;
                return;
            }
            ++counters_.groupsExpired;
            giveUp(oldest->entry, Verdict::kExpired);
            table_.erase(*oldest);
        }
        // Every group made from now on has a newer piece than this record.
        oldestBound_ = recordNumber;
    }
    bool expired(const Slot& slot, uint64_t recordNumber) const noexcept {
        return recordNumber - slot.entry.newest > settings_.window;
    }

    // Stores the record and files it under key. True when the piece completed its group, which
    // is then in the queue.
    bool collate(const Key& key, const PieceOffer& piece, const RecordView& record,
                 uint64_t recordNumber) {
        bool inserted = false;
        Slot& slot = table_.findOrInsert(key, inserted);
        const PieceList& pieces = slot.entry.pieces;
        // The common case, pieces in ascending order: past every piece held, so neither a
        // repeat nor a piece that others wait for.
        if (pieces.empty() || piece.offset > pieces.highest()) {
            return append(slot, inserted, piece, record, recordNumber);
        }
        return addAmongHeld(slot, piece, record, recordNumber);
    }

    // collate() for a piece past every one held, in a new entry when `inserted`.
    bool append(Slot& slot, bool inserted, const PieceOffer& piece, const RecordView& record,
                uint64_t recordNumber) {
        CollationEntry& entry = slot.entry;
        const Coverage coverage =
            entry.coverage.appending(piece.offset, piece.payloadLength, piece.last);
        RecordRef stored;
        try {
            entry.pieces.reserveOneMore();
            if (coverage.complete()) queue_.reserve(entry.pieces.size() + 1);
            stored = storePiece(record, piece);
        } catch (...) {
            // An entry made for this piece alone must not stay behind empty.
            if (inserted) table_.erase(slot);
            throw;
        }
        // Nothing below fails.
        entry.pieces.append(Piece{stored, piece.offset, piece.payloadLength, piece.payloadStart});
        return finish(slot, coverage, recordNumber);
    }

    // collate() for a piece at or below the highest offset held: a new offset, a repeat, or a
    // piece that starts a new group. The entry is not new.
    bool addAmongHeld(Slot& slot, const PieceOffer& piece, const RecordView& record,
                      uint64_t recordNumber) {
        CollationEntry& entry = slot.entry;
        Piece* const held = entry.pieces.find(piece.offset);
        const HeldOffset kind = held == nullptr                     ? HeldOffset::kNew
                                : samePayload(*held, piece, record) ? HeldOffset::kRepeat
                                                                    : HeldOffset::kNewGroup;

        // The coverage as it will be once the piece is stored.
        Coverage coverage;
        std::size_t groupSize = entry.pieces.size();  // pieces of the group once it is stored
        std::size_t givenUp = 0;                      // pieces that leave on their own
        switch (kind) {
            case HeldOffset::kNew:
                coverage = entry.coverage.adding(&entry.pieces, piece.offset, piece.payloadLength,
                                                 piece.last);
                ++groupSize;
                break;
            case HeldOffset::kRepeat:
                coverage = entry.coverage;
                if (piece.last) coverage.expected = uint64_t{piece.offset} + piece.payloadLength;
                givenUp = 1;
                break;
            case HeldOffset::kNewGroup:
                coverage = Coverage{}.appending(piece.offset, piece.payloadLength, piece.last);
                givenUp = entry.pieces.size();
                groupSize = 1;
                break;
        }
        const bool complete = coverage.complete();

        // The entry holds pieces, so nothing needs undoing when a step fails.
        if (kind == HeldOffset::kNew) entry.pieces.reserveOneMore();
        if (complete) queue_.reserve(groupSize);
        if (settings_.keepEveryFrame && givenUp != 0) {
            queue_.reserveScattered(givenUp + (complete ? groupSize : 0));
        }
        const RecordRef stored = storePiece(record, piece);

        // Nothing below fails.
        switch (kind) {
            case HeldOffset::kNew:
                entry.pieces.insert(
                    Piece{stored, piece.offset, piece.payloadLength, piece.payloadStart});
                break;
            case HeldOffset::kRepeat:
                ++counters_.repeats;
                ++counters_.piecesDropped;
                leaveAlone(held->record, Verdict::kReplacedRepeat);
                held->record = stored;
                held->payloadStart = piece.payloadStart;
                break;
            case HeldOffset::kNewGroup:
                ++counters_.groupsReplaced;
                giveUp(entry, Verdict::kDisplaced);
                entry.pieces.insert(
                    Piece{stored, piece.offset, piece.payloadLength, piece.payloadStart});
                break;
        }
        return finish(slot, coverage, recordNumber);
    }

    // Stores the piece's record, its flags marked: a piece at a non-zero offset continues the
    // one before; with the every-frame option the other bits the library owns are cleared.
    RecordRef storePiece(const RecordView& record, const PieceOffer& piece) {
        const bool keep = settings_.keepEveryFrame;
        const RecordRef stored =
            arena_.store(record.start, record.storedLength(), [&](uint8_t* bytes) noexcept {
                if (keep) writeOwnedFlags(bytes, Verdict::kReleased);
                if (piece.offset != 0) markContinuation(bytes);
            });
        ++counters_.piecesTaken;
        return stored;
    }

    // The end of collate() once the piece is stored: keeps the group's coverage and notes the
    // piece's number, or moves the complete group into the queue (for which there is room) and
    // removes its entry.
    bool finish(Slot& slot, const Coverage& coverage, uint64_t recordNumber) {
        CollationEntry& entry = slot.entry;
        if (!coverage.complete()) {
            entry.coverage = coverage;
            entry.newest = recordNumber;
            table_.touch(slot);
            return false;
        }
        entry.pieces.sortByOffset();
        const uint64_t key0 = timestampOf(arena_.at(entry.pieces[0].record));
        // Every piece but the last is continued by the next.
        const uint32_t last = entry.pieces.size() - 1;
        for (uint32_t i = 0; i < last; ++i) {
            const RecordRef r = entry.pieces[i].record;
            queue_.push(key0, r, spanOf(arena_.at(r)), true);
        }
        const RecordRef r = entry.pieces[last].record;
        queue_.push(key0, r, spanOf(arena_.at(r)), false);
        ++counters_.groupsCompleted;
        table_.erase(slot);  // which forgets the pieces
        return true;
    }

    bool samePayload(const Piece& held, const PieceOffer& piece,
                     const RecordView& record) const noexcept {
        return held.payloadLength == piece.payloadLength &&
               std::memcmp(arena_.at(held.record) + held.payloadStart,
                           record.start + piece.payloadStart, piece.payloadLength) == 0;
    }

    // A piece that will not leave with its group: released unseen, or with the every-frame
    // option queued on its own with its verdict (room for it has been made).
    void leaveAlone(RecordRef record, Verdict verdict) noexcept {
        uint8_t* const bytes = arena_.at(record);
        if (!settings_.keepEveryFrame) {
            arena_.release(record, storedLength(bytes));
            return;
        }
        writeOwnedFlags(bytes, verdict);
        queue_.push(timestampOf(bytes), record, spanOf(bytes));
    }
    // Gives up the group: each piece leaves alone, in offset order, and the entry is emptied.
    void giveUp(CollationEntry& entry, Verdict verdict) noexcept {
        counters_.piecesDropped += entry.pieces.size();
        if (settings_.keepEveryFrame) entry.pieces.sortByOffset();
        for (const Piece& p : entry.pieces) leaveAlone(p.record, verdict);
        entry.pieces.clear();
        entry.coverage = Coverage{};
    }
    void releasePieces(const CollationEntry& entry) noexcept {
        for (const Piece& p : entry.pieces)
            arena_.release(p.record, storedLength(arena_.at(p.record)));
    }

    RecordArena& arena_;
    OutputQueue& queue_;
    const CollationSettings settings_;
    Table table_;
    CollatorCounters counters_;
    uint64_t offered_ = 0;  // records offered over the collator's life
    // No open group's newest piece is older than this record number: the oldest group's, as
    // expire() last saw it. Later pieces, erasures and new groups only make the oldest newer.
    uint64_t oldestBound_ = 0;
};

}  // namespace wexlor
