/* Creates a handle, pushes one end-of-stream record through and reads it back. */
#include <stdio.h>
#include <string.h>

#include <wexlor/wexlor.h>

int main(void) {
    WexlorHandle* handle = NULL;
    WexlorRecordHeader eos;
    unsigned char out[64];
    uint8_t ended = 0;
    uint64_t consumed = 0, written = 0;

    memset(&eos, 0, sizeof eos);
    eos.recordLength = 48;
    eos.recordType = WEXLOR_END_OF_STREAM_TYPE;
    if (Wexlor_CreateHandle(&handle, 1, 2, WEXLOR_MODE_TIME_ORDER) != WEXLOR_OK) return 1;
    if (Wexlor_InsertFrames(handle, &eos, sizeof eos, &ended, &consumed) != WEXLOR_OK || !ended) return 2;
    if (Wexlor_GetFrames(handle, out, sizeof out, 0, &written) != WEXLOR_OK || written != WEXLOR_END_OF_STREAM_OUTPUT_SIZE) return 3;
    if (Wexlor_DestroyHandle(&handle) != WEXLOR_OK) return 4;
    printf("consumer ok\n");
    return 0;
}
