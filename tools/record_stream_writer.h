// Writing records as a record stream, exactly as the library gives them out (kContinuationFlag
// included), ending with the end-of-stream record, so that the output can be fed to the library
// again.
#pragma once

#include "output_file.h"
#include "record_sink.h"

namespace wexlor_cli {

class RecordStreamWriter : public RecordSink {
public:
    explicit RecordStreamWriter(OutputFile& output) : output_(output) {}

    void write(const uint8_t* record, const WexlorRecordHeader& header) override;

private:
    OutputFile& output_;
};

}  // namespace wexlor_cli
