// The six exported functions. Each tests its arguments in a fixed order and answers with a
// status; no exception leaves any of them.
#include <new>

#include "api/preprocessing_context.h"
#include "wexlor/wexlor.h"

using wexlor::PreprocessingContext;

namespace {

// The creation options this library knows, ORed into the mode.
constexpr uint32_t kCreationOptions = WEXLOR_KEEP_EVERY_FRAME | WEXLOR_COLLATE_IPV6;

PreprocessingContext* contextOf(WexlorHandle* handle) noexcept {
    return reinterpret_cast<PreprocessingContext*>(handle);
}

}  // namespace

extern "C" {

WEXLOR_API WexlorStatus Wexlor_CreateHandle(WexlorHandle** handleOut, uint64_t lowWatermark,
                                            uint64_t highWatermark, uint32_t mode) {
    if (handleOut == nullptr) return WEXLOR_INVALID_ARGUMENT;
    if (lowWatermark == 0) return WEXLOR_INVALID_LOW_WATERMARK;
    if (highWatermark == 0) return WEXLOR_INVALID_HIGH_WATERMARK;
    if (lowWatermark > highWatermark) return WEXLOR_INVALID_LOW_WATERMARK;
    if (lowWatermark == highWatermark) return WEXLOR_WATERMARKS_EQUAL;
    // Any bit beyond the known options leaves a base mode outside 1 to 4.
    const uint32_t base = mode & ~kCreationOptions;
    if (base < WEXLOR_MODE_SOMEIP_TP || base > WEXLOR_MODE_TIME_ORDER_COMPAT) {
        *handleOut = nullptr;
        return WEXLOR_INVALID_MODE;
    }
    auto* context = new (std::nothrow) PreprocessingContext(lowWatermark, highWatermark, mode);
    *handleOut = reinterpret_cast<WexlorHandle*>(context);
    return context != nullptr ? WEXLOR_OK : WEXLOR_INVALID_ARGUMENT;
}

WEXLOR_API WexlorStatus Wexlor_DestroyHandle(WexlorHandle** handleRef) {
    if (handleRef == nullptr || *handleRef == nullptr) return WEXLOR_INVALID_ARGUMENT;
    PreprocessingContext* context = contextOf(*handleRef);
    const bool corrupted = context->isCorrupted();
    delete context;  // releases everything held; destructors do not throw
    *handleRef = nullptr;
    return corrupted ? WEXLOR_CORRUPTED_HANDLE : WEXLOR_OK;
}

WEXLOR_API WexlorStatus Wexlor_FlushBuffers(WexlorHandle* handle) {
    if (handle == nullptr) return WEXLOR_OK;
    PreprocessingContext* context = contextOf(handle);
    if (context->isCorrupted()) return WEXLOR_CORRUPTED_HANDLE;
    context->stream.flush();
    return WEXLOR_OK;
}

WEXLOR_API WexlorStatus Wexlor_GetStatistics(WexlorHandle* handle, WexlorStatistics* statistics) {
    if (handle == nullptr || statistics == nullptr) return WEXLOR_INVALID_ARGUMENT;
    const PreprocessingContext* context = contextOf(handle);
    if (context->isCorrupted()) return WEXLOR_CORRUPTED_HANDLE;
    *statistics = context->stream.statistics();
    return WEXLOR_OK;
}

WEXLOR_API WexlorStatus Wexlor_InsertFrames(WexlorHandle* handle, const void* buffer,
                                            uint64_t bufferSize, uint8_t* endOfStreamOut,
                                            uint64_t* bytesConsumed) {
    if (endOfStreamOut == nullptr || bytesConsumed == nullptr) return WEXLOR_INVALID_ARGUMENT;
    *bytesConsumed = 0;
    *endOfStreamOut = 0;
    if (handle == nullptr) return WEXLOR_INVALID_ARGUMENT;
    PreprocessingContext* context = contextOf(handle);
    if (context->isCorrupted()) return WEXLOR_CORRUPTED_HANDLE;
    if (context->stream.queueFull()) return WEXLOR_QUEUE_FULL;
    if (buffer == nullptr || bufferSize == 0) return WEXLOR_INVALID_ARGUMENT;
    try {
        return context->stream.insert(static_cast<const uint8_t*>(buffer), bufferSize,
                                      endOfStreamOut, bytesConsumed);
    } catch (...) {
        // Insertion handles running out of memory itself; nothing else is expected here. The
        // out-parameters already tell what was accepted before the failure.
        return WEXLOR_QUEUE_FULL;
    }
}

WEXLOR_API WexlorStatus Wexlor_GetFrames(WexlorHandle* handle, void* buffer, uint64_t bufferSize,
                                         uint8_t singleRecord, uint64_t* bytesWritten) {
    if (handle == nullptr || bytesWritten == nullptr) return WEXLOR_INVALID_ARGUMENT;
    PreprocessingContext* context = contextOf(handle);
    if (context->isCorrupted()) return WEXLOR_CORRUPTED_HANDLE;
    if (buffer == nullptr || bufferSize == 0) return WEXLOR_INVALID_ARGUMENT;
    if (context->stream.belowLowWatermark()) return WEXLOR_BELOW_LOW_WATERMARK;
    try {
        context->stream.retrieve(static_cast<uint8_t*>(buffer), bufferSize, singleRecord != 0,
                                 bytesWritten);
        return WEXLOR_OK;
    } catch (...) {
        // The handle's byte count disagrees with its queue, or something unforeseen failed. The
        // records written are in the buffer and *bytesWritten reports them; the handle is
        // reported as corrupted.
        return WEXLOR_CORRUPTED_HANDLE;
    }
}

}  // extern "C"
