// Writing records as a record stream, exactly as the library gives them out (the bits of
// recordFlags it owns, WEXLOR_CONTINUATION_FLAG and the verdict, included), ending with the
// end-of-stream record, so that the output can be fed to the library again. The frames are those
// the library saw: frames of other link types keep their synthetic Ethernet header. The tool's own
// tags are taken off again: from a capture, reserved44 keeps the wire length and the other reserved
// fields are 0; from a record stream, every field is as it came.
#pragma once

#include "common/run_counts.h"
#include "formats/capture_tags.h"
#include "formats/output_file.h"
#include "formats/record_sink.h"

namespace wexlor_cli {

class RecordStreamWriter : public RecordSink {
public:
    RecordStreamWriter(OutputFile& output, bool fromCapture, FrameMetadataStore& metadata,
                       RunCounts& counts)
        : output_(output), fromCapture_(fromCapture), metadata_(metadata), counts_(counts) {}

    bool write(const uint8_t* record, const WexlorRecordHeader& header) override;
    uint64_t position() const override { return written_; }

private:
    void put(const void* bytes, std::size_t count) {
        output_.write(bytes, count);
        written_ += count;
    }
    // The rest of a record's span behind the bytes written, as zeros.
    void pad(uint64_t count);

    OutputFile& output_;
    const bool fromCapture_;
    FrameMetadataStore& metadata_;
    RunCounts& counts_;
    uint64_t written_ = 0;
};

}  // namespace wexlor_cli
