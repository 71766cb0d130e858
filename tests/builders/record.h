// Records as hosts give them to the library: the 48-byte little-endian header, the frame bytes and
// any trailing bytes the record's length takes in.
#pragma once

#include <cstdint>
#include <optional>

#include "builders/bytes.h"
#include "wexlor/wexlor.h"

namespace wexlor::builders {

// One input record. recordLength and dataLength follow from the frame and trailing bytes unless
// overridden, so that tests can also build records whose lengths lie. Trailing bytes are 0xEE.
struct RecordSpec {
    uint64_t timestamp = 0;
    Bytes frame;
    uint32_t recordType = 1;
    uint32_t frameKind = WEXLOR_FRAME_KIND_WITHOUT_FCS;
    uint32_t recordFlags = 0;
    uint32_t trailingBytes = 0;
    std::optional<uint32_t> recordLength;
    std::optional<uint32_t> dataLength;
    uint32_t reserved0 = 0, reserved12 = 0, reserved44 = 0;
    uint64_t reserved24 = 0;
};

Bytes makeRecord(const RecordSpec& fields);
// A frame record for a built frame: frameKind says whether its last 4 bytes are an FCS.
Bytes frameRecordOf(uint64_t timestamp, const Bytes& frame, bool hasFcs = false,
                    uint32_t recordFlags = 0);
// A frame record with a frame of frameBytes bytes (EtherType 0x88B5) whose payload starts with
// `tag`, for telling records apart.
Bytes frameRecord(uint64_t timestamp, uint32_t frameBytes = 60, uint8_t tag = 0);
// A frame record that spans exactly `span` bytes (at least 48).
inline Bytes recordOfSpan(uint64_t timestamp, uint32_t span, uint8_t tag = 0) {
    return frameRecord(timestamp, span - 48, tag);
}
// An end-of-stream record; it spans max(48, recordLength + 8) bytes.
Bytes endOfStreamRecord(uint64_t timestamp = 0, uint32_t recordLength = 48);

}  // namespace wexlor::builders
