// The units of a file's first pass, as the second pass needs them to merge the late units in:
// each unit's key and where its first record begins in the first output. They go to a
// temporary file beside the output as they come, each as the differences from the unit before
// in variable-length integers (a few bytes), and are read back in order, so that the host holds
// nothing per frame in memory however long the capture.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "common/owned_file.h"
#include "formats/output_file.h"
#include "order/unit_key.h"

namespace wexlor_cli {

struct IndexedUnit {
    UnitKey key;
    uint64_t offset = 0;  // of the unit's first byte in the output
};

class UnitIndex {
public:
    // Throws ToolError (kExitOutput) when the file cannot be made beside `outputPath`.
    explicit UnitIndex(const std::string& outputPath) : file_(outputPath) {}
    uint64_t size() const { return units_; }

    void append(const IndexedUnit& unit) {
        if (kBufferBytes - buffered_ < kLargestEntry) flushBuffer();
        uint8_t* const into = buffer_.get() + buffered_;
        std::size_t size = 0;
        // Timestamps and offsets rise from unit to unit; arrivals need not.
        size += encode(unit.key.timestamp - last_.key.timestamp, into + size);
        const uint64_t arrivalStep = unit.key.arrival - last_.key.arrival;
        size += encode(arrivalStep << 1 ^ (arrivalStep >> 63 != 0 ? ~uint64_t{0} : 0), into + size);
        size += encode(unit.offset - last_.offset, into + size);
        buffered_ += size;
        last_ = unit;
        ++units_;
    }

    // Reads the units back in the order they were appended.
    class Reader {
    public:
        explicit Reader(UnitIndex& index);
        // The next unit, or false after the last.
        bool next(IndexedUnit& unit);

    private:
        uint64_t decode();

        OwnedFile file_;
        uint64_t left_;
        IndexedUnit last_{};
    };

private:
    static constexpr std::size_t kBufferBytes = std::size_t{1} << 16;
    static constexpr std::size_t kLargestEntry = 3 * 10;

    void flushBuffer() {
        file_.write(buffer_.get(), buffered_);
        buffered_ = 0;
    }

    // Seven bits a byte, the high bit set on all but the last.
    static std::size_t encode(uint64_t value, uint8_t* into) {
        std::size_t size = 0;
        while (value >= 0x80) {
            into[size++] = static_cast<uint8_t>(value | 0x80);
            value >>= 7;
        }
        into[size++] = static_cast<uint8_t>(value);
        return size;
    }

    OutputFile file_;  // never committed: removed when this goes
    std::unique_ptr<uint8_t[]> buffer_{new uint8_t[kBufferBytes]};
    std::size_t buffered_ = 0;
    IndexedUnit last_{};
    uint64_t units_ = 0;
};

}  // namespace wexlor_cli
