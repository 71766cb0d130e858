// The record header between its 48 little-endian bytes and WexlorRecordHeader on the hot paths.
// On a little-endian host the struct is those bytes (it has no padding), so one copy does it;
// elsewhere wexlor_record.h assembles each field. (Compilers do not always merge the codec's
// byte stores into word stores where the header is built field by field, and the host handles
// every record twice.)
#pragma once

#include <cstring>

#include "wexlor/wexlor_record.h"

namespace wexlor_cli {

static_assert(sizeof(WexlorRecordHeader) == WEXLOR_RECORD_HEADER_SIZE,
              "the header struct has padding");

inline void copyHeaderTo(uint8_t* bytes, const WexlorRecordHeader& header) {
    if constexpr (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) {
        std::memcpy(bytes, &header, sizeof header);
    } else {
        WexlorRecord_WriteHeader(bytes, &header);
    }
}

inline WexlorRecordHeader copyHeaderFrom(const uint8_t* bytes) {
    if constexpr (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) {
        WexlorRecordHeader header;
        std::memcpy(&header, bytes, sizeof header);
        return header;
    } else {
        return WexlorRecord_ReadHeader(bytes);
    }
}

}  // namespace wexlor_cli
