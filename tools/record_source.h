// Where records come from: a pcap or pcapng capture, or a stream of records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "record_batch.h"

namespace wexlor_cli {

class RecordSource {
public:
    virtual ~RecordSource() = default;

    // Appends the next record to the batch and returns true, or returns false at the end of the
    // input. An input that ends early or is damaged also ends with false, and damage() then
    // says where it stopped and why; everything appended before is sound.
    virtual bool appendNext(RecordBatch& batch) = 0;

    const std::optional<std::string>& damage() const { return damage_; }
    // Set when part of an otherwise sound input was ignored; says what.
    const std::optional<std::string>& warning() const { return warning_; }
    // Bytes of the input read so far, and its size when it is a regular file.
    virtual uint64_t bytesRead() const = 0;
    virtual std::optional<uint64_t> totalBytes() const = 0;
    // The snapshot length to state in a pcap written from these records.
    virtual uint32_t snapshotLength() const = 0;
    // True when reserved44 of every record holds the frame's length on the wire (set by the
    // capture reader; a record stream's reserved fields belong to its producer).
    virtual bool carriesWireLength() const = 0;

protected:
    std::optional<std::string> damage_;
    std::optional<std::string> warning_;
};

}  // namespace wexlor_cli
