// The collation scheme shared by the IPv4 fragment and the SOME/IP-TP segment collators.
//
// A group (a datagram or a message) is collected in a CollationEntry: its pieces by byte offset,
// the sum of their payload lengths, and the payload size of the whole group once the last piece
// has told it. The group is complete when the two sums agree; its pieces then leave together,
// in offset order, under the timestamp of the lowest-offset piece.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "frames/ethernet_container.h"
#include "pipeline/completed_frames.h"

namespace wexlor {

// One stored piece: the frame, and the payload length it added to its entry's bytesReceived.
struct Piece {
    std::unique_ptr<EthernetContainer> frame;
    uint64_t payloadLength = 0;
};

// Pieces by byte offset, ascending. The entry owns its pieces alone: nothing else refers to a
// frame while it waits here, so a completed group hands its frames on instead of copying them.
using PieceMap = std::map<uint32_t, Piece>;

struct CollationEntry {
    uint16_t instanceId = 0;       // IPv4 Identification, or SOME/IP Session ID
    uint64_t bytesReceived = 0;    // sum of the payload lengths of the stored pieces
    uint64_t bytesExpected = 0;    // payload size of the whole group; 0 until the last piece came
    PieceMap pieces;

    bool isComplete() const noexcept { return bytesReceived == bytesExpected; }
    // Drops every piece and both sums, and takes a new instance number.
    void restart(uint16_t newInstanceId) noexcept;
};

// Stores frame under offset and adds payloadLength to bytesReceived. A piece already stored
// under offset is replaced: its frame is released and its payload length no longer counts, so
// a piece captured twice counts once. A piece at a non-zero offset is marked with
// kContinuationFlag. On success frame is left empty; on bad_alloc nothing changed and the
// caller still owns frame.
void addPiece(CollationEntry& entry, uint32_t offset, uint64_t payloadLength,
              std::unique_ptr<EthernetContainer>& frame);

// Whether storing a piece of payloadLength bytes under offset makes the entry complete, worked
// out on the sums as addPiece and the last-piece rule (bytesExpected = offset + payloadLength)
// will leave them. Lets a collator make room for the completed group before it stores the piece.
bool completesWith(const CollationEntry& entry, uint32_t offset, uint64_t payloadLength,
                   bool lastPiece) noexcept;

// Moves every piece of a complete entry, in ascending offset order, into completed under the
// timestamp of the lowest-offset piece, behind any elements already there with that key. The
// entry is left without pieces. Strong guarantee: on bad_alloc nothing moved.
void emitPieces(CollationEntry& entry, CompletedFrames& completed);

}  // namespace wexlor
