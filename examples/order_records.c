/*
 * A minimal Wexlor host in C: it pushes a built-in stream of out-of-order frame records through
 * a mode-2 handle and prints them in the order the library returns them, then the statistics.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "wexlor/wexlor.h"

#define FRAME_BYTES 60
#define RECORD_BYTES (WEXLOR_RECORD_HEADER_SIZE + FRAME_BYTES)

static void put32(unsigned char* p, uint32_t v) {
    int i;
    for (i = 0; i < 4; ++i) p[i] = (unsigned char)(v >> (8 * i));
}

static void put64(unsigned char* p, uint64_t v) {
    put32(p, (uint32_t)v);
    put32(p + 4, (uint32_t)(v >> 32));
}

static uint64_t get64(const unsigned char* p) {
    uint64_t v = 0;
    int i;
    for (i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

static uint32_t get32(const unsigned char* p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

/* Writes one record: header (little-endian) and a 60-byte Ethernet frame whose payload names it. */
static size_t writeRecord(unsigned char* out, uint32_t type, uint64_t timestamp, int id) {
    memset(out, 0, RECORD_BYTES);
    put32(out + 4, RECORD_BYTES - WEXLOR_RECORD_LENGTH_OFFSET); /* recordLength */
    put32(out + 8, type);                               /* recordType */
    put64(out + 16, timestamp);                         /* timestamp */
    put32(out + 32, WEXLOR_FRAME_KIND_WITHOUT_FCS);              /* frameKind */
    put32(out + 36, FRAME_BYTES);                       /* dataLength */
    memset(out + 48, 0xFF, 6);                          /* broadcast destination */
    out[48 + 12] = 0x88;                                /* a local experimental EtherType */
    out[48 + 13] = 0xB5;
    out[48 + 14] = (unsigned char)id;
    return RECORD_BYTES;
}

static int check(WexlorStatus status, const char* what) {
    if (status != WEXLOR_OK && status != WEXLOR_BELOW_LOW_WATERMARK) {
        fprintf(stderr, "%s failed with status %d\n", what, (int)status);
        return 0;
    }
    return 1;
}

static void printRecords(const unsigned char* p, uint64_t bytes) {
    uint64_t at = 0;
    while (at + WEXLOR_RECORD_HEADER_SIZE <= bytes) {
        const uint32_t recordLength = get32(p + at + 4);
        if (get32(p + at + 8) == WEXLOR_END_OF_STREAM_TYPE) {
            printf("  end of stream\n");
        } else {
            printf("  frame %2d  timestamp %llu\n", p[at + 48 + 14],
                   (unsigned long long)get64(p + at + 16));
        }
        at += (uint64_t)recordLength + WEXLOR_RECORD_LENGTH_OFFSET;
    }
}

int main(void) {
    static const uint64_t timestamps[] = {1000, 1300, 1100, 1200, 1200, 900, 1500, 1400, 1450, 1600};
    const int count = (int)(sizeof timestamps / sizeof timestamps[0]);
    unsigned char* input = calloc((size_t)count + 1, RECORD_BYTES);
    unsigned char output[4096];
    size_t used = 0;
    uint64_t consumed = 0, written = 0;
    uint8_t ended = 0;
    WexlorHandle* handle = NULL;
    WexlorStatistics stats;
    int i;

    if (input == NULL) return 1;
    for (i = 0; i < count; ++i) used += writeRecord(input + used, 1, timestamps[i], i);
    used += writeRecord(input + used, WEXLOR_END_OF_STREAM_TYPE, 0, count);

    /* Keep 3 records back while the stream runs, so that late records can still be placed. */
    if (!check(Wexlor_CreateHandle(&handle, 3, 1000, WEXLOR_MODE_TIME_ORDER), "Wexlor_CreateHandle")) return 1;

    printf("inserting %d records out of order, then the end of stream\n", count);
    if (!check(Wexlor_InsertFrames(handle, input, used - RECORD_BYTES, &ended, &consumed), "insert")) return 1;
    if (!check(Wexlor_GetFrames(handle, output, sizeof output, 0, &written), "get")) return 1;
    printf("before the end of stream (%llu bytes):\n", (unsigned long long)written);
    printRecords(output, written);

    if (!check(Wexlor_InsertFrames(handle, input + used - RECORD_BYTES, RECORD_BYTES, &ended, &consumed),
               "insert end of stream")) return 1;
    if (!check(Wexlor_GetStatistics(handle, &stats), "statistics")) return 1;
    if (!check(Wexlor_GetFrames(handle, output, sizeof output, 0, &written), "get")) return 1;
    printf("after the end of stream (%llu bytes):\n", (unsigned long long)written);
    printRecords(output, written);

    printf("statistics before the last retrieval: received %llu, queued %llu (%llu bytes), available %llu\n",
           (unsigned long long)stats.receivedFrames, (unsigned long long)stats.queuedFrames,
           (unsigned long long)stats.queuedBytes, (unsigned long long)stats.availableFrames);
    Wexlor_DestroyHandle(&handle);
    free(input);
    return 0;
}
