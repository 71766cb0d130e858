/* A C host with names of its own that the short names would clash with: it defines kOk and
 * kQueueFull itself, includes the header with WEXLOR_NO_SHORT_NAMES and uses the WEXLOR_ names
 * alone. That it compiles is most of the test; running it drives one stream through the library
 * and checks the version string. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

enum HostStatus { kOk = 100, kQueueFull = 101 };
static const int kModeTimeOrder = 7;

#define WEXLOR_NO_SHORT_NAMES
#include "wexlor/wexlor.h"

static int failures = 0;

static void expect(int condition, const char* what) {
    if (!condition) {
        fprintf(stderr, "failed: %s\n", what);
        ++failures;
    }
}

static void putLe32(uint8_t* at, uint32_t value) {
    int i;
    for (i = 0; i < 4; ++i) at[i] = (uint8_t)(value >> (8 * i));
}

int main(void) {
    WexlorHandle* handle = NULL;
    uint8_t endOfStream[WEXLOR_END_OF_STREAM_OUTPUT_SIZE];
    uint8_t output[256];
    uint8_t ended = 0;
    uint64_t consumed = 0;
    uint64_t written = 0;
    char version[32];

    expect(Wexlor_CreateHandle(&handle, 1, 10, 9) == WEXLOR_INVALID_MODE, "mode 9 is refused");
    expect(Wexlor_CreateHandle(&handle, 1, 10, WEXLOR_MODE_TIME_ORDER) == WEXLOR_OK, "create");

    memset(endOfStream, 0, sizeof endOfStream);
    putLe32(endOfStream + 4, WEXLOR_RECORD_HEADER_SIZE); /* recordLength 48: 56 bytes */
    putLe32(endOfStream + 8, WEXLOR_END_OF_STREAM_TYPE);
    expect(Wexlor_InsertFrames(handle, endOfStream, sizeof endOfStream, &ended, &consumed) ==
               WEXLOR_OK,
           "insert the end of stream");
    expect(ended == 1 && consumed == sizeof endOfStream, "the end of stream is accepted");
    expect(Wexlor_GetFrames(handle, output, sizeof output, 0, &written) == WEXLOR_OK, "retrieve");
    expect(written == WEXLOR_END_OF_STREAM_OUTPUT_SIZE, "the end of stream comes out");
    expect(Wexlor_DestroyHandle(&handle) == WEXLOR_OK && handle == NULL, "destroy");

    snprintf(version, sizeof version, "%d.%d.%d", WEXLOR_VERSION_MAJOR, WEXLOR_VERSION_MINOR,
             WEXLOR_VERSION_PATCH);
    expect(strcmp(version, WEXLOR_VERSION_STRING) == 0,
           "WEXLOR_VERSION_STRING is MAJOR.MINOR.PATCH");
    expect(WEXLOR_VERSION_NUMBER ==
               WEXLOR_VERSION_MAJOR * 10000 + WEXLOR_VERSION_MINOR * 100 + WEXLOR_VERSION_PATCH,
           "WEXLOR_VERSION_NUMBER");

    /* The host's own names are untouched. */
    expect(kOk == 100 && kQueueFull == 101 && kModeTimeOrder == 7,
           "the host's names keep their values");
    return failures == 0 ? 0 : 1;
}
