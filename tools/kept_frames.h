// A copy of every record in flight in modes 1 and 3, kept by arrival number (reserved24) until
// the library gives the record out. A record that never comes out (refused, or a piece of a
// group the library gave up or never completed, or an earlier copy of a repeated piece) is
// unreleased, whatever the reason, and its copy is what the tool writes in its place.
//
// Of a record that its source can read again (from a file), only the header and where it lies
// are kept, and the record is read again only if it never comes out. Copies are appended to
// chunks in arrival order, so keeping and releasing a record cost no allocation. A chunk is
// recycled when all its records came out. The records of a chunk that fell more than `window`
// arrivals behind the newest and still holds some are moved to copies of their own, so that one
// record that never comes out does not pin a whole chunk.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <unordered_map>
#include <vector>

#include "record_events.h"
#include "record_source.h"

namespace wexlor_cli {

struct UnreleasedFrame {
    uint64_t timestamp = 0;
    uint64_t arrival = 0;
    std::vector<uint8_t> record;  // header and frame bytes, as the library was given them
};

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
    // Records that went in and have not come out yet.
    uint64_t inFlight() const { return inFlight_; }

private:
    static constexpr std::size_t kChunkBytes = std::size_t{1} << 20;

    struct Chunk {
        std::unique_ptr<uint8_t[]> bytes;
        std::size_t capacity = 0;
        std::size_t used = 0;
        uint64_t live = 0;
        uint64_t lastArrival = 0;
    };
    struct Slot {
        uint64_t chunk = 0;  // absolute chunk number
        uint32_t offset = 0;
        uint32_t span = 0;
        bool live = false;
        bool reference = false;  // the header and the position, not the record
    };
    struct Moved {
        bool reference = false;
        std::vector<uint8_t> bytes;
    };

    Chunk& chunkFor(std::size_t span);
    Slot* slotOf(uint64_t arrival);
    std::vector<uint8_t> copyOf(const Slot& slot) const;
    // The record itself, from what was kept of it.
    std::vector<uint8_t> recordOf(bool reference, std::vector<uint8_t> kept) const;
    void noteRefused(uint64_t arrival, std::vector<uint8_t> record);
    void forget(Slot& slot);
    // Frees the oldest chunks that hold nothing, and moves the live records of chunks that fell
    // behind the window to copies of their own.
    void trim(uint64_t newestArrival);

    const uint64_t window_;
    RecordSource* const source_;
    std::deque<Chunk> chunks_;
    uint64_t firstChunk_ = 0;  // absolute number of chunks_.front()
    std::vector<Chunk> spare_;
    std::deque<Slot> slots_;
    uint64_t firstSlot_ = 0;  // arrival number of slots_.front()
    std::unordered_map<uint64_t, Moved> moved_;
    std::vector<UnreleasedFrame> refused_;
    uint64_t inFlight_ = 0;
};

}  // namespace wexlor_cli
