// Writing records as a record stream, exactly as the library gives them out
// (WEXLOR_CONTINUATION_FLAG included), ending with the end-of-stream record, so that the output can
// be fed to the library again. The frames are those the library saw: frames of other link types
// keep their synthetic Ethernet header. The tool's own tags are taken off again: from a capture,
// reserved44 keeps the wire length and the other reserved fields are 0; from a record stream, every
// field is as it came.
#pragma once

#include "capture_tags.h"
#include "output_file.h"
#include "record_sink.h"
#include "run_counts.h"

namespace wexlor_cli {

class RecordStreamWriter : public RecordSink {
public:
    RecordStreamWriter(OutputFile& output, bool fromCapture, const FrameMetadataStore& metadata,
                       RunCounts& counts)
        : output_(output), fromCapture_(fromCapture), metadata_(metadata), counts_(counts) {}

    bool write(const uint8_t* record, const WexlorRecordHeader& header) override;
    // Writes a record read back from an earlier output of this run as it is.
    void writeAsRead(const uint8_t* record, const WexlorRecordHeader& header);

private:
    OutputFile& output_;
    const bool fromCapture_;
    const FrameMetadataStore& metadata_;
    RunCounts& counts_;
};

}  // namespace wexlor_cli
