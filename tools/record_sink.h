// Where the records that leave the library go: a pcap file or a record stream.
#pragma once

#include <cstdint>

#include "wexlor/wexlor.h"

namespace wexlor_cli {

class RecordSink {
public:
    virtual ~RecordSink() = default;
    // One record as Wexlor_GetFrames wrote it, starting at `record`, whose header is `header`.
    // The end-of-stream record is passed too, last.
    virtual void write(const uint8_t* record, const WexlorRecordHeader& header) = 0;
};

}  // namespace wexlor_cli
