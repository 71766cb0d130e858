// Records gathered for one call of Wexlor_InsertFrames, back to back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace wexlor_cli {

class RecordBatch {
public:
    // Room for a record of `span` bytes at the end; returns where to write it.
    uint8_t* extend(uint64_t span) {
        const std::size_t start = size_;
        const std::size_t end = start + static_cast<std::size_t>(span);
        // The storage only grows, and is reused from one batch to the next, so that a record
        // costs no allocation and its bytes are not cleared before they are written.
        if (end > bytes_.size()) bytes_.resize(end > 2 * bytes_.size() ? end : 2 * bytes_.size());
        size_ = end;
        lastSpan_ = span;
        if (span > largestSpan_) largestSpan_ = span;
        ++records_;
        return bytes_.data() + start;
    }
    // Takes back the record added last (one that could not be read to its end).
    void dropLast() {
        size_ -= static_cast<std::size_t>(lastSpan_);
        lastSpan_ = 0;
        --records_;
    }
    void clear() {
        size_ = 0;
        records_ = 0;
        lastSpan_ = 0;
    }

    const uint8_t* data() const { return bytes_.data(); }
    uint64_t size() const { return size_; }
    std::size_t recordCount() const { return records_; }
    // The span of the largest record any batch held.
    uint64_t largestSpan() const { return largestSpan_; }

private:
    std::vector<uint8_t> bytes_;  // size_ bytes of it are in use
    std::size_t size_ = 0;
    std::size_t records_ = 0;
    uint64_t lastSpan_ = 0;
    uint64_t largestSpan_ = 0;
};

}  // namespace wexlor_cli
