// Where the records that leave the library go: a capture file or a record stream.
#pragma once

#include <cstdint>

#include "wexlor/wexlor.h"

namespace wexlor_cli {

class RecordSink {
public:
    virtual ~RecordSink() = default;
    // One record as Wexlor_GetFrames wrote it, starting at `record`, whose header is `header`.
    // The end-of-stream record is passed too, last. Returns false for a record that the
    // output's format cannot hold and that was left out.
    virtual bool write(const uint8_t* record, const WexlorRecordHeader& header) = 0;
    // The bytes of the output written so far: where the next record will begin.
    virtual uint64_t position() const = 0;
};

}  // namespace wexlor_cli
