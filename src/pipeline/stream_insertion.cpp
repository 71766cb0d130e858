// Insertion of a buffer of records, through the collation step of the stream's mode (the loop
// itself is in stream_insertion.h).
#include <type_traits>
#include <variant>

#include "pipeline/stream.h"
#include "pipeline/stream_insertion.h"

namespace wexlor {

WexlorStatus Stream::insert(const uint8_t* buffer, uint64_t bufferSize, uint8_t* endOfStreamOut,
                            uint64_t* bytesConsumed) {
    if (endOfStream_) reset(true);
    return std::visit(
        [&](auto& collator) {
            using Collator = std::decay_t<decltype(collator)>;
            if constexpr (std::is_same_v<Collator, DualStackFragmentCollator> ||
                          std::is_same_v<Collator, DualStackSomeIpTpCollator>) {
                return insertDualStack(buffer, bufferSize, endOfStreamOut, bytesConsumed, collator);
            } else {
                return insertThrough(buffer, bufferSize, endOfStreamOut, bytesConsumed, collator);
            }
        },
        collator_);
}

}  // namespace wexlor
