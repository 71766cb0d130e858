// The insertion loops of the collation steps over IPv4 and IPv6 (WEXLOR_COLLATE_IPV6), in a
// translation unit apart from the others (see Stream::insertDualStack).
#include "pipeline/stream.h"
#include "pipeline/stream_insertion.h"

namespace wexlor {

WexlorStatus Stream::insertDualStack(const uint8_t* buffer, uint64_t bufferSize,
                                     uint8_t* endOfStreamOut, uint64_t* bytesConsumed,
                                     DualStackFragmentCollator& collator) {
    return insertThrough(buffer, bufferSize, endOfStreamOut, bytesConsumed, collator);
}

WexlorStatus Stream::insertDualStack(const uint8_t* buffer, uint64_t bufferSize,
                                     uint8_t* endOfStreamOut, uint64_t* bytesConsumed,
                                     DualStackSomeIpTpCollator& collator) {
    return insertThrough(buffer, bufferSize, endOfStreamOut, bytesConsumed, collator);
}

}  // namespace wexlor
