/* The layouts the header promises a C host, checked by a C99 compiler: the record header and the
 * statistics are 48 bytes each, every field at the offset its comment gives, with no padding, so
 * that a host may memcpy them from and to the bytes. The build fails when one moves. */
#include <stddef.h>

#include "c_static_assert.h"
#include "wexlor/wexlor.h"

C_STATIC_ASSERT(sizeof(WexlorStatus) == 4, status_is_32_bits);

C_STATIC_ASSERT(sizeof(WexlorRecordHeader) == WEXLOR_RECORD_HEADER_SIZE, header_size);
C_STATIC_ASSERT(offsetof(WexlorRecordHeader, reserved0) == 0, reserved0_offset);
C_STATIC_ASSERT(offsetof(WexlorRecordHeader, recordLength) == 4, record_length_offset);
C_STATIC_ASSERT(offsetof(WexlorRecordHeader, recordType) == 8, record_type_offset);
C_STATIC_ASSERT(offsetof(WexlorRecordHeader, reserved12) == 12, reserved12_offset);
C_STATIC_ASSERT(offsetof(WexlorRecordHeader, timestamp) == 16, timestamp_offset);
C_STATIC_ASSERT(offsetof(WexlorRecordHeader, reserved24) == 24, reserved24_offset);
C_STATIC_ASSERT(offsetof(WexlorRecordHeader, frameKind) == 32, frame_kind_offset);
C_STATIC_ASSERT(offsetof(WexlorRecordHeader, dataLength) == 36, data_length_offset);
C_STATIC_ASSERT(offsetof(WexlorRecordHeader, recordFlags) == 40, record_flags_offset);
C_STATIC_ASSERT(offsetof(WexlorRecordHeader, reserved44) == 44, reserved44_offset);

C_STATIC_ASSERT(sizeof(WexlorStatistics) == 48, statistics_size);
C_STATIC_ASSERT(offsetof(WexlorStatistics, receivedFrames) == 0, received_frames_offset);
C_STATIC_ASSERT(offsetof(WexlorStatistics, collatedFrames) == 8, collated_frames_offset);
C_STATIC_ASSERT(offsetof(WexlorStatistics, collatedBytes) == 16, collated_bytes_offset);
C_STATIC_ASSERT(offsetof(WexlorStatistics, queuedFrames) == 24, queued_frames_offset);
C_STATIC_ASSERT(offsetof(WexlorStatistics, queuedBytes) == 32, queued_bytes_offset);
C_STATIC_ASSERT(offsetof(WexlorStatistics, availableFrames) == 40, available_frames_offset);

int main(void) {
    /* Everything is checked at compile time; running says the file compiled. */
    return 0;
}
