// The library behind the host loop, through its exported C interface only.
#pragma once

#include <cstdint>

#include "wexlor/wexlor.h"

namespace wexlor::bench {

// Owns one handle from construction to destruction and hands every insert and get straight to the
// C calls, returning their status unchanged. A failed creation does not throw: it leaves the
// handle null, which valid() reports.
class WexlorPipeline {
public:
    WexlorPipeline(uint32_t mode, uint64_t lowWatermark, uint64_t highWatermark) {
        if (Wexlor_CreateHandle(&handle_, lowWatermark, highWatermark, mode) != WEXLOR_OK)
            handle_ = nullptr;
    }
    ~WexlorPipeline() {
        if (handle_ != nullptr) Wexlor_DestroyHandle(&handle_);
    }
    // A copy would destroy the same handle a second time.
    WexlorPipeline(const WexlorPipeline&) = delete;
    WexlorPipeline& operator=(const WexlorPipeline&) = delete;

    bool valid() const { return handle_ != nullptr; }
    WexlorHandle* handle() const { return handle_; }

    WexlorStatus insert(const uint8_t* buffer, uint64_t size, uint8_t* endOfStream,
                        uint64_t* consumed) {
        return Wexlor_InsertFrames(handle_, buffer, size, endOfStream, consumed);
    }
    WexlorStatus get(uint8_t* buffer, uint64_t size, uint64_t* written) {
        // The 0 switches single-record retrieval off, so one call can return several records.
        return Wexlor_GetFrames(handle_, buffer, size, 0, written);
    }
    WexlorStatistics statistics() const {
        // Zeroed because the status is dropped: a failed call yields zeros.
        WexlorStatistics s{};
        Wexlor_GetStatistics(handle_, &s);
        return s;
    }

private:
    WexlorHandle* handle_ = nullptr;
};

}  // namespace wexlor::bench
