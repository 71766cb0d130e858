/* A C host of the documented interface that uses the short names, as hosts written against
 * earlier versions of the header do: each one must have the value of its WEXLOR_ name. */
#include "c_static_assert.h"
#include "wexlor/wexlor.h"

/* A mismatch makes the array size -1 and stops the build. The second argument becomes part of a
   typedef name, so it has to differ from one assertion to the next. */
C_STATIC_ASSERT(kOk == WEXLOR_OK, ok);
C_STATIC_ASSERT(kInvalidArgument == WEXLOR_INVALID_ARGUMENT, invalid_argument);
C_STATIC_ASSERT(kInvalidMode == WEXLOR_INVALID_MODE, invalid_mode);
C_STATIC_ASSERT(kInvalidLowWatermark == WEXLOR_INVALID_LOW_WATERMARK, invalid_low_watermark);
C_STATIC_ASSERT(kBelowLowWatermark == WEXLOR_BELOW_LOW_WATERMARK, below_low_watermark);
C_STATIC_ASSERT(kInvalidHighWatermark == WEXLOR_INVALID_HIGH_WATERMARK, invalid_high_watermark);
C_STATIC_ASSERT(kQueueFull == WEXLOR_QUEUE_FULL, queue_full);
C_STATIC_ASSERT(kWatermarksEqual == WEXLOR_WATERMARKS_EQUAL, watermarks_equal);
C_STATIC_ASSERT(kCorruptedHandle == WEXLOR_CORRUPTED_HANDLE, corrupted_handle);
C_STATIC_ASSERT(kInvalidRecord == WEXLOR_INVALID_RECORD, invalid_record);

C_STATIC_ASSERT(kModeSomeIpTp == WEXLOR_MODE_SOMEIP_TP, mode_someip_tp);
C_STATIC_ASSERT(kModeTimeOrder == WEXLOR_MODE_TIME_ORDER, mode_time_order);
C_STATIC_ASSERT(kModeIpv4Fragments == WEXLOR_MODE_IPV4_FRAGMENTS, mode_ipv4_fragments);
C_STATIC_ASSERT(kModeTimeOrderCompat == WEXLOR_MODE_TIME_ORDER_COMPAT, mode_time_order_compat);

C_STATIC_ASSERT(kRecordHeaderSize == WEXLOR_RECORD_HEADER_SIZE, record_header_size);
C_STATIC_ASSERT(kRecordLengthOffset == WEXLOR_RECORD_LENGTH_OFFSET, record_length_offset);
C_STATIC_ASSERT(kEndOfStreamType == WEXLOR_END_OF_STREAM_TYPE, end_of_stream_type);
C_STATIC_ASSERT(kFrameKindWithoutFcs == WEXLOR_FRAME_KIND_WITHOUT_FCS, frame_kind_without_fcs);
C_STATIC_ASSERT(kContinuationFlag == WEXLOR_CONTINUATION_FLAG, continuation_flag);
C_STATIC_ASSERT(kEndOfStreamOutputSize == WEXLOR_END_OF_STREAM_OUTPUT_SIZE,
                end_of_stream_output_size);

int main(void) {
    /* A plain 0 serves as the null pointer, so NULL is not needed here. */
    WexlorHandle* handle = 0;
    WexlorStatistics statistics;
    /* The comparison gives 0 or 1, and the |= below keep a 1 once it is set, so the exit status is
       0 only when every check holds. */
    int failed = Wexlor_CreateHandle(&handle, 1, 10, kModeIpv4Fragments) != kOk;
    /* statistics starts uninitialised; the || reads queuedFrames only when the call returned kOk.
       Nothing has been inserted, so the count has to be 0. */
    failed |= Wexlor_GetStatistics(handle, &statistics) != kOk || statistics.queuedFrames != 0;
    /* A null output pointer has to be refused with a status. */
    failed |= Wexlor_GetStatistics(handle, 0) != kInvalidArgument;
    /* Runs even after an earlier check failed, since nothing returns early. */
    failed |= Wexlor_DestroyHandle(&handle) != kOk;
    return failed;
}
