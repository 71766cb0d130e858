// The plain standard-library design of the same job, for comparison: per record a heap object
// owning a std::vector<uint8_t> copy of the record, kept in a std::multimap keyed by timestamp
// (inserted with an end hint) and retrieved from the front. In modes 1 and 3 the collation is
// done the plain way too: a std::map of groups, each a std::map of pieces in shared ownership,
// the SOME/IP messages of a frame parsed into a std::vector of messages with copied payloads,
// and a completed group copied into the queue.
//
// It does the job the library does on the streams of these benchmarks; it is not a second
// implementation of every rule the library follows.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "wexlor/wexlor.h"

namespace wexlor::bench {

class PlainPipeline {
public:
    PlainPipeline(uint32_t mode, uint64_t lowWatermark, uint64_t highWatermark)
        : mode_(mode), lowWatermark_(lowWatermark), highWatermark_(highWatermark) {}

    WexlorStatus insert(const uint8_t* buffer, uint64_t size, uint8_t* endOfStream,
                        uint64_t* consumed);
    WexlorStatus get(uint8_t* buffer, uint64_t size, uint64_t* written);

private:
    struct Record {
        std::vector<uint8_t> bytes;  // the whole record, header included
        uint64_t timestamp() const;
    };
    using RecordPtr = std::unique_ptr<Record>;
    struct Group {
        uint16_t instance = 0;
        uint64_t received = 0;
        uint64_t expected = 0;
        std::map<uint32_t, std::shared_ptr<Record>> pieces;
    };
    enum class Outcome { kTaken, kPassed, kRefused };

    Outcome collateFragment(RecordPtr& record);
    Outcome collateSegment(RecordPtr& record);
    // Adds a piece of `length` payload bytes at `offset` (the group's last piece when `last`);
    // true when the group is then complete, and has been emitted.
    bool addPiece(Group& group, uint32_t offset, uint64_t length, bool last, RecordPtr& record);
    void emit(Group& group);

    uint32_t mode_;
    uint64_t lowWatermark_;
    uint64_t highWatermark_;
    bool endOfStream_ = false;
    std::multimap<uint64_t, RecordPtr> queue_;
    std::map<std::pair<uint16_t, uint32_t>, Group> fragments_;  // (identification, destination)
    std::map<std::pair<uint64_t, uint32_t>, Group>
        segments_;  // (service/method/client, destination)
};

}  // namespace wexlor::bench
