#include "builders/frame_record.h"

#include <cstring>

#include "builders/byte_fields.h"
#include "builders/ethernet_frame.h"

namespace wexlor::builders {

Bytes makeRecord(const RecordSpec& fields) {
    const uint32_t dataLength =
        fields.dataLength.value_or(static_cast<uint32_t>(fields.frame.size()));
    const uint32_t recordLength = fields.recordLength.value_or(
        static_cast<uint32_t>(40 + fields.frame.size() + fields.trailingBytes));
    Bytes record(WEXLOR_RECORD_HEADER_SIZE + fields.frame.size() + fields.trailingBytes, 0xEE);
    uint8_t* p = record.data();
    putLe32(p + 0, fields.reserved0);
    putLe32(p + 4, recordLength);
    putLe32(p + 8, fields.recordType);
    putLe32(p + 12, fields.reserved12);
    putLe64(p + 16, fields.timestamp);
    putLe64(p + 24, fields.reserved24);
    putLe32(p + 32, fields.frameKind);
    putLe32(p + 36, dataLength);
    putLe32(p + 40, fields.recordFlags);
    putLe32(p + 44, fields.reserved44);
    if (!fields.frame.empty()) {
        std::memcpy(p + WEXLOR_RECORD_HEADER_SIZE, fields.frame.data(), fields.frame.size());
    }
    return record;
}

Bytes frameRecordOf(uint64_t timestamp, const Bytes& frame, bool hasFcs, uint32_t recordFlags) {
    RecordSpec fields;
    fields.timestamp = timestamp;
    fields.frame = frame;
    fields.frameKind = hasFcs ? 0 : WEXLOR_FRAME_KIND_WITHOUT_FCS;
    fields.recordFlags = recordFlags;
    return makeRecord(fields);
}

Bytes frameRecord(uint64_t timestamp, uint32_t frameBytes, uint8_t tag) {
    // The Ethernet header takes 14 bytes. At 14 or fewer there is no payload to hold the tag, and
    // the resize below cuts the header to fit.
    Bytes payload(frameBytes > 14 ? frameBytes - 14 : 0, 0);
    if (!payload.empty()) payload[0] = tag;
    Bytes frame = ethernetFrame(0x88B5, payload);
    frame.resize(frameBytes);
    RecordSpec fields;
    fields.timestamp = timestamp;
    fields.frame = frame;
    return makeRecord(fields);
}

Bytes endOfStreamRecord(uint64_t timestamp, uint32_t recordLength) {
    RecordSpec fields;
    fields.timestamp = timestamp;
    fields.recordType = WEXLOR_END_OF_STREAM_TYPE;
    fields.recordLength = recordLength;
    // The default of 48 adds 8 trailing bytes, 56 in all. The comparison keeps lengths below 40
    // from wrapping around.
    fields.trailingBytes = recordLength > 40 ? recordLength - 40 : 0;
    return makeRecord(fields);
}

}  // namespace wexlor::builders
