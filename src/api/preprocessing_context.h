// What a WexlorHandle points to: the library's magic word, then the stream.
#pragma once

#include <cstdint>

#include "pipeline/stream.h"

namespace wexlor {

// Stands in the first word of every live handle; destruction overwrites it with 0.
inline constexpr uint64_t kContextMagic = 0x57584C5250524550ULL;  // "WXLRPREP"

struct PreprocessingContext {
    PreprocessingContext(uint64_t lowWatermark, uint64_t highWatermark, uint32_t mode) noexcept
        : stream(lowWatermark, highWatermark, mode) {}
    ~PreprocessingContext() {
        // The store must survive optimisation: it is what tells a stale handle from a live one
        // for as long as the memory is not reused.
        *static_cast<volatile uint64_t*>(&magic) = 0;
    }
    PreprocessingContext(const PreprocessingContext&) = delete;
    PreprocessingContext& operator=(const PreprocessingContext&) = delete;

    bool isCorrupted() const noexcept { return magic != kContextMagic; }

    uint64_t magic = kContextMagic;
    Stream stream;
};

}  // namespace wexlor
