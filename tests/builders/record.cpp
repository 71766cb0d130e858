#include "builders/record.h"

#include <cstring>

#include "builders/ethernet.h"
#include "wexlor/wexlor_record.h"

namespace wexlor::builders {

Bytes makeRecord(const RecordSpec& fields) {
    const uint32_t dataLength =
        fields.dataLength.value_or(static_cast<uint32_t>(fields.frame.size()));
    const uint32_t recordLength = fields.recordLength.value_or(
        static_cast<uint32_t>(40 + fields.frame.size() + fields.trailingBytes));
    Bytes record(WEXLOR_RECORD_HEADER_SIZE + fields.frame.size() + fields.trailingBytes, 0xEE);
    WexlorRecordHeader header;
    header.reserved0 = fields.reserved0;
    header.recordLength = recordLength;
    header.recordType = fields.recordType;
    header.reserved12 = fields.reserved12;
    header.timestamp = fields.timestamp;
    header.reserved24 = fields.reserved24;
    header.frameKind = fields.frameKind;
    header.dataLength = dataLength;
    header.recordFlags = fields.recordFlags;
    header.reserved44 = fields.reserved44;
    uint8_t* p = record.data();
    WexlorRecord_WriteHeader(p, &header);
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
    fields.trailingBytes = recordLength > 40 ? recordLength - 40 : 0;
    return makeRecord(fields);
}

}  // namespace wexlor::builders
