// The three pipelines every case runs, made for a stream, and a name for each.
#pragma once

#include <memory>

#include "copy_limit.h"
#include "plain_pipeline.h"
#include "record_stream.h"
#include "wexlor_pipeline.h"

namespace wexlor::bench {

enum class Implementation { kCopyLimit, kWexlor, kPlain };

inline const char* implementationName(Implementation implementation) {
    switch (implementation) {
        case Implementation::kCopyLimit:
            return "copy_limit";
        case Implementation::kWexlor:
            return "wexlor";
        case Implementation::kPlain:
            return "plain_std";
    }
    return "";
}

// Room for the low watermark's records and one host buffer, as the library's queue holds.
inline std::unique_ptr<CopyLimit> makeCopyLimit(const RecordStream& stream) {
    const uint64_t arena = kHostBufferSize + (kLowWatermark + 2) * stream.largestRecord;
    return std::make_unique<CopyLimit>(kLowWatermark, arena, 1 << 16);
}

}  // namespace wexlor::bench
