// The six exported functions. Each tests its arguments in a fixed order and answers with a
// status; no exception leaves any of them.
#include <new>

#include "api/preprocessing_context.h"
#include "wexlor/wexlor.h"

using wexlor::PreprocessingContext;

namespace {

PreprocessingContext* contextOf(WexlorHandle* handle) noexcept {
    return reinterpret_cast<PreprocessingContext*>(handle);
}

}  // namespace

extern "C" {

WEXLOR_API WexlorStatus Wexlor_CreateHandle(WexlorHandle** handleOut, uint64_t lowWatermark,
                                            uint64_t highWatermark, uint32_t mode) {
    if (handleOut == nullptr) return kInvalidArgument;
    if (lowWatermark == 0) return kInvalidLowWatermark;
    if (highWatermark == 0) return kInvalidHighWatermark;
    if (lowWatermark > highWatermark) return kInvalidLowWatermark;
    if (lowWatermark == highWatermark) return kWatermarksEqual;
    if (mode < kModeSomeIpTp || mode > kModeTimeOrderCompat) {
        *handleOut = nullptr;
        return kInvalidMode;
    }
    auto* context = new (std::nothrow) PreprocessingContext(lowWatermark, highWatermark, mode);
    *handleOut = reinterpret_cast<WexlorHandle*>(context);
    return context != nullptr ? kOk : kInvalidArgument;
}

WEXLOR_API WexlorStatus Wexlor_DestroyHandle(WexlorHandle** handleRef) {
    if (handleRef == nullptr || *handleRef == nullptr) return kInvalidArgument;
    PreprocessingContext* context = contextOf(*handleRef);
    const bool corrupted = context->isCorrupted();
    delete context;  // releases everything held; destructors do not throw
    *handleRef = nullptr;
    return corrupted ? kCorruptedHandle : kOk;
}

WEXLOR_API WexlorStatus Wexlor_FlushBuffers(WexlorHandle* handle) {
    if (handle == nullptr) return kOk;
    PreprocessingContext* context = contextOf(handle);
    if (context->isCorrupted()) return kCorruptedHandle;
    context->stream.flush();
    return kOk;
}

WEXLOR_API WexlorStatus Wexlor_GetStatistics(WexlorHandle* handle, WexlorStatistics* statistics) {
    if (handle == nullptr || statistics == nullptr) return kInvalidArgument;
    const PreprocessingContext* context = contextOf(handle);
    if (context->isCorrupted()) return kCorruptedHandle;
    *statistics = context->stream.statistics();
    return kOk;
}

WEXLOR_API WexlorStatus Wexlor_InsertFrames(WexlorHandle* handle, const void* buffer,
                                            uint64_t bufferSize, uint8_t* endOfStreamOut,
                                            uint64_t* bytesConsumed) {
    if (endOfStreamOut == nullptr || bytesConsumed == nullptr) return kInvalidArgument;
    *bytesConsumed = 0;
    *endOfStreamOut = 0;
    if (handle == nullptr) return kInvalidArgument;
    PreprocessingContext* context = contextOf(handle);
    if (context->isCorrupted()) return kCorruptedHandle;
    if (context->stream.queueFull()) return kQueueFull;
    if (buffer == nullptr || bufferSize == 0) return kInvalidArgument;
    try {
        return context->stream.insert(static_cast<const uint8_t*>(buffer), bufferSize,
                                      endOfStreamOut, bytesConsumed);
    } catch (...) {
        // Insertion handles running out of memory itself; nothing else is expected here. The
        // out-parameters already tell what was accepted before the failure.
        return kQueueFull;
    }
}

WEXLOR_API WexlorStatus Wexlor_GetFrames(WexlorHandle* handle, void* buffer, uint64_t bufferSize,
                                         uint8_t singleRecord, uint64_t* bytesWritten) {
    if (handle == nullptr || bytesWritten == nullptr) return kInvalidArgument;
    PreprocessingContext* context = contextOf(handle);
    if (context->isCorrupted()) return kCorruptedHandle;
    if (buffer == nullptr || bufferSize == 0) return kInvalidArgument;
    if (context->stream.belowLowWatermark()) return kBelowLowWatermark;
    try {
        context->stream.retrieve(static_cast<uint8_t*>(buffer), bufferSize, singleRecord != 0,
                                 bytesWritten);
        return kOk;
    } catch (...) {
        // The handle's byte count disagrees with its queue, or something unforeseen failed. The
        // records written are in the buffer and *bytesWritten reports them; the handle is
        // reported as corrupted.
        return kCorruptedHandle;
    }
}

}  // extern "C"
