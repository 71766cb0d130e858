// What becomes of each record that the host hands to the library, as the session sees it through
// the C interface: offered, refused, or given out in the library's order. The parts of the tool
// that keep copies, count groups, track the order of the output and write it listen to these
// events; the session knows none of them.
#pragma once

#include <cstdint>

#include "wexlor/wexlor.h"

namespace wexlor_cli {

class RecordEvents {
public:
    virtual ~RecordEvents() = default;
    // A record about to be offered to the library, with its arrival number in reserved24, and
    // where its source can read it again (RecordBatch::kNoPosition when it cannot).
    virtual void offered(const uint8_t* /*record*/, const WexlorRecordHeader& /*header*/,
                         uint64_t /*position*/) {}
    // A record that the library refused (status 9): it will never come out.
    virtual void refused(uint64_t /*arrival*/) {}
    // A frame record as Wexlor_GetFrames wrote it (the end-of-stream record is not passed).
    virtual void released(const uint8_t* /*record*/, const WexlorRecordHeader& /*header*/) {}
};

}  // namespace wexlor_cli
