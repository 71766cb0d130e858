// The copy limit: the least work that moving records in and out can take. Every record is
// copied with memcpy into a preallocated arena and copied back out into the host's buffer, in
// arrival order, with nothing allocated and nothing ordered. The low watermark is kept, so the
// arena's working set is the same as the library's queue.
#pragma once

#include <cstdint>
#include <vector>

#include "wexlor/wexlor.h"

namespace wexlor::bench {

class CopyLimit {
public:
    CopyLimit(uint64_t lowWatermark, uint64_t arenaBytes, uint64_t maxRecords);

    WexlorStatus insert(const uint8_t* buffer, uint64_t size, uint8_t* endOfStream,
                        uint64_t* consumed);
    WexlorStatus get(uint8_t* buffer, uint64_t size, uint64_t* written);

private:
    struct Slot {
        uint64_t offset;
        uint64_t size;
    };

    uint64_t lowWatermark_;
    std::vector<uint8_t> arena_;
    std::vector<Slot> slots_;  // a ring of the records held, oldest first
    uint64_t firstSlot_ = 0;
    uint64_t count_ = 0;
    uint64_t writeOffset_ = 0;  // where the next record goes in the arena
    uint64_t readOffset_ = 0;   // where the oldest record starts
    bool endOfStream_ = false;
};

}  // namespace wexlor::bench
