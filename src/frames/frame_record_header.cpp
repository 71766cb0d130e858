/*
 * Converts the record header field by field between its 48 little-endian bytes and a struct of
 * native integers. Both directions use the same offsets, so a header read and written back
 * unchanged yields the same bytes, reserved fields included.
 */
#include "frames/frame_record_header.h"

#include "frames/byte_order.h"

namespace wexlor {

// Needs 48 readable bytes at p. Values are taken as they stand: recordLength and dataLength are
// not checked against each other.
FrameRecordHeader FrameRecordHeader::readFrom(const uint8_t* p) noexcept {
    FrameRecordHeader h;
    h.reserved0 = loadLittleEndian32(p + 0);
    h.recordLength = loadLittleEndian32(p + 4);
    h.recordType = loadLittleEndian32(p + 8);
    h.reserved12 = loadLittleEndian32(p + 12);
    h.timestamp = loadLittleEndian64(p + 16);
    h.reserved24 = loadLittleEndian64(p + 24);
    h.frameKind = loadLittleEndian32(p + 32);
    h.dataLength = loadLittleEndian32(p + 36);
    h.recordFlags = loadLittleEndian32(p + 40);
    h.reserved44 = loadLittleEndian32(p + 44);
    return h;
}

void FrameRecordHeader::writeTo(uint8_t* p) const noexcept {
    storeLittleEndian32(p + 0, reserved0);
    storeLittleEndian32(p + 4, recordLength);
    storeLittleEndian32(p + 8, recordType);
    storeLittleEndian32(p + 12, reserved12);
    storeLittleEndian64(p + 16, timestamp);
    storeLittleEndian64(p + 24, reserved24);
    storeLittleEndian32(p + 32, frameKind);
    storeLittleEndian32(p + 36, dataLength);
    storeLittleEndian32(p + 40, recordFlags);
    storeLittleEndian32(p + 44, reserved44);
}

}  // namespace wexlor
