// Records gathered for one call of Wexlor_InsertFrames, with the span of each so that the host
// knows exactly which records a call accepted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace wexlor_cli {

class RecordBatch {
public:
    // Where a record stands in an input that can be read again; none for other inputs.
    static constexpr uint64_t kNoPosition = UINT64_MAX;

    // Room for a record of `span` bytes at the end; returns where to write it. `position`: where
    // the source can read the record again, or kNoPosition.
    uint8_t* extend(uint64_t span, uint64_t position = kNoPosition) {
        const std::size_t start = size_;
        const std::size_t end = start + static_cast<std::size_t>(span);
        // The storage only grows, and is reused from one batch to the next, so that a record
        // costs no allocation and its bytes are not cleared before they are written.
        if (end > bytes_.size()) bytes_.resize(end > 2 * bytes_.size() ? end : 2 * bytes_.size());
        size_ = end;
        spans_.push_back(span);
        positions_.push_back(position);
        return bytes_.data() + start;
    }
    // Takes back the record added last (one that could not be read to its end).
    void dropLast() {
        size_ -= static_cast<std::size_t>(spans_.back());
        spans_.pop_back();
        positions_.pop_back();
    }
    void clear() {
        size_ = 0;
        spans_.clear();
        positions_.clear();
    }

    const uint8_t* data() const { return bytes_.data(); }
    uint64_t size() const { return size_; }
    std::size_t recordCount() const { return spans_.size(); }
    uint64_t span(std::size_t record) const { return spans_[record]; }
    uint64_t position(std::size_t record) const { return positions_[record]; }

private:
    std::vector<uint8_t> bytes_;  // size_ bytes of it are in use
    std::size_t size_ = 0;
    std::vector<uint64_t> spans_;
    std::vector<uint64_t> positions_;
};

}  // namespace wexlor_cli
