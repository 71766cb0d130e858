// Reading the library's own record stream: records back to back, each a 48-byte little-endian
// header and its frame bytes, spanning recordLength + 8 bytes. An end-of-stream record, if the
// stream has one, ends the input.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "formats/capture_tags.h"
#include "formats/input_file.h"
#include "formats/record_source.h"

namespace wexlor_cli {

class RecordStreamReader : public RecordSource {
public:
    // Throws ToolError (kExitInput) when the file cannot be opened, or when it starts with a
    // capture's signature (the user forgot that records are not the default).
    // The stream's own reserved24 of each record is kept in `metadata` while the tool's arrival
    // number stands in its place.
    RecordStreamReader(const std::string& path, FrameMetadataStore& metadata);

    bool appendNext(RecordBatch& batch) override;
    uint64_t bytesRead() const override { return offset_; }
    std::optional<uint64_t> totalBytes() const override { return file_.size(); }

private:
    // Passes over an end-of-stream record's bytes; warns when the input goes on behind it.
    void skipEndOfStream(uint64_t span, uint64_t recordStart);
    // What is wrong with a frame record's header, if anything.
    static std::optional<std::string> faultOf(const WexlorRecordHeader& header);
    // Reads exactly `count` bytes; returns how many it got.
    uint64_t readBytes(uint8_t* into, uint64_t count);

    InputFile file_;
    FrameMetadataStore& metadata_;
    uint64_t offset_ = 0;
    uint64_t recordsRead_ = 0;
    bool ended_ = false;
};

}  // namespace wexlor_cli
