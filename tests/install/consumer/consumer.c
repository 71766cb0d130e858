/* Creates a handle, pushes one end-of-stream record through and reads it back, with the
 * installed record codec writing and walking the records. */
#include <stdio.h>
#include <string.h>

#include <wexlor/wexlor.h>
#include <wexlor/wexlor_record.h>

int main(void) {
    WexlorHandle* handle = NULL;
    unsigned char eos[WEXLOR_END_OF_STREAM_OUTPUT_SIZE];
    unsigned char out[64];
    uint8_t ended = 0;
    uint64_t consumed = 0, written = 0;
    WexlorRecordIterator records;
    const uint8_t* record = NULL;
    WexlorRecordHeader header;

    /* Each step has its own exit code, so the code alone tells which one failed. */
    if (Wexlor_CreateHandle(&handle, 1, 2, WEXLOR_MODE_TIME_ORDER) != WEXLOR_OK) return 1;
    /* WexlorRecord_WriteEndOfStream fills eos and returns its size while the arguments are
       evaluated, so the bytes are in place before the insertion starts. */
    if (Wexlor_InsertFrames(handle, eos, WexlorRecord_WriteEndOfStream(eos), &ended, &consumed) !=
            WEXLOR_OK ||
        !ended)
        return 2;
    if (Wexlor_GetFrames(handle, out, sizeof out, 0, &written) != WEXLOR_OK ||
        written != WEXLOR_END_OF_STREAM_OUTPUT_SIZE)
        return 3;
    /* The walk is bounded by written, not by the size of out. */
    WexlorRecord_Begin(&records, out, written);
    /* The type is tested before the second call, which is given the same header. That call must
       report the end, so exactly one record came out. */
    if (WexlorRecord_Next(&records, &record, &header) != WEXLOR_RECORDS_NEXT ||
        !WexlorRecord_IsEndOfStream(&header) ||
        WexlorRecord_Next(&records, &record, &header) != WEXLOR_RECORDS_END)
        return 4;
    if (Wexlor_DestroyHandle(&handle) != WEXLOR_OK) return 5;
    printf("consumer ok\n");
    return 0;
}
