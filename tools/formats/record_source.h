// Where the records that go into the library come from: a capture or a record stream.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "session/record_batch.h"
#include "wexlor/wexlor.h"

namespace wexlor_cli {

class RecordSource {
public:
    virtual ~RecordSource() = default;
    // Appends the next record to the batch and returns true, or returns false at the end of the
    // input. An input that ends early or is damaged also ends with false, and damage() then
    // says where it stopped and why; everything appended before is sound. Every record carries
    // its arrival number (0, 1, 2 ... in input order) in reserved24.
    virtual bool appendNext(RecordBatch& batch) = 0;

    const std::optional<std::string>& damage() const { return damage_; }
    // Set when part of an otherwise sound input was ignored; says what.
    const std::optional<std::string>& warning() const { return warning_; }
    // Bytes of the input read so far, and its size when it is a regular file.
    virtual uint64_t bytesRead() const = 0;
    virtual std::optional<uint64_t> totalBytes() const = 0;
    // Records read whose timestamp lies before that of the record read just before them.
    uint64_t outOfOrder() const { return outOfOrder_; }

protected:
    // Counts a record that runs backwards in time, as the records are read.
    void noteTimestamp(uint64_t timestamp) {
        if (timestamp < lastTimestamp_) ++outOfOrder_;
        lastTimestamp_ = timestamp;
    }

    std::optional<std::string> damage_;
    std::optional<std::string> warning_;
    uint64_t lastTimestamp_ = 0;
    uint64_t outOfOrder_ = 0;
};

}  // namespace wexlor_cli
