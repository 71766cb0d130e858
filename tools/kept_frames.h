// Every record in flight in modes 1 and 3, kept by arrival number (reserved24) until the library
// gives the record out. A record that never comes out (refused, or a piece of a group the
// library gave up or never completed, or an earlier copy of a repeated piece) is unreleased,
// whatever the reason, and what was kept of it is what the tool writes in its place.
//
// Of a record that its source can read again (from a file) only where it lies and its timestamp
// are kept, and it is read again only if it never comes out; other records are copied into
// chunks in arrival order, so that keeping and releasing cost no allocation, and a chunk is
// recycled once all its records came out. A record still kept `window` arrivals after it came is
// moved aside, so that a record that never comes out pins neither a chunk nor the arrival index.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <unordered_map>
#include <vector>

#include "record_events.h"
#include "record_source.h"
#include "ring.h"
#include "unit_key.h"

namespace wexlor_cli {

struct UnreleasedFrame {
    uint64_t timestamp = 0;
    uint64_t arrival = 0;
    // Header and frame bytes, as the library was given them; empty when only where the record
    // lies in its source is kept, so that a capture's lost frames are read again one at a time
    // as they are written rather than held all at once.
    std::vector<uint8_t> record;
    uint64_t position = 0;  // in the source, when `record` is empty
    uint32_t linkTag = 0;   // reserved12 as the record was offered

    UnitKey key() const { return {timestamp, arrival}; }
};

// The frame's record: its bytes, or the record read again from its source into `scratch`.
const std::vector<uint8_t>& recordOf(const UnreleasedFrame& frame, RecordSource& source,
                                     std::vector<uint8_t>& scratch);

class KeptFrames : public RecordEvents {
public:
    // source: reads records again from where they lie; null when every record is copied.
    KeptFrames(uint64_t window, RecordSource* source) : window_(window), source_(source) {}

    void offered(const uint8_t* record, const WexlorRecordHeader& header,
                 uint64_t position) override;
    void refused(uint64_t arrival) override;
    void released(const uint8_t* record, const WexlorRecordHeader& header) override;

    // Records refused since the last call, in arrival order (known unreleased at once).
    std::vector<UnreleasedFrame> takeRefused();
    // At the end of the stream: every record that did not come out, ordered by timestamp,
    // then arrival; refused ones not yet taken included.
    std::vector<UnreleasedFrame> takeUnreleased();

private:
    static constexpr std::size_t kChunkBytes = std::size_t{1} << 20;

    struct Chunk {
        std::unique_ptr<uint8_t[]> bytes;
        std::size_t capacity = 0;
        std::size_t used = 0;
        uint64_t live = 0;
    };
    // What is kept of one record: where its source has it (a reference), or where its copy is.
    struct Slot {
        uint64_t where = 0;  // the source's position, or the copy's absolute chunk number
        uint64_t timestamp = 0;
        uint32_t offset = 0;  // of the copy in its chunk
        uint32_t span = 0;
        uint32_t linkTag = 0;
        bool live = false;
        bool reference = false;
    };

    // Moved aside: a reference as it was, a copy out of its chunk.
    struct Moved {
        Slot reference;
        std::vector<uint8_t> copy;
    };

    Chunk& chunkFor(std::size_t span);
    Slot* slotOf(uint64_t arrival);
    // The record itself; a copy's chunk forgets it.
    std::vector<uint8_t> take(uint64_t arrival, Slot& slot);
    std::vector<uint8_t> take(uint64_t arrival, Moved& moved);
    // Moves the records kept longest aside and recycles the chunks that hold none.
    void trim(uint64_t newestArrival);

    const uint64_t window_;
    RecordSource* const source_;
    std::deque<Chunk> chunks_;
    uint64_t firstChunk_ = 0;  // absolute number of chunks_.front()
    std::vector<Chunk> spare_;
    Ring<Slot> slots_;
    uint64_t firstSlot_ = 0;  // arrival number of slots_.front()
    std::unordered_map<uint64_t, Moved> moved_;
    std::vector<UnreleasedFrame> refused_;
};

}  // namespace wexlor_cli
