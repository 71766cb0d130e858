/*
 * A minimal Wexlor host in C: it pushes a built-in stream of out-of-order frame records through
 * a mode-2 handle that keeps every frame (WEXLOR_KEEP_EVERY_FRAME) and prints them in the order
 * the library returns them, each with its verdict, then the statistics.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "wexlor/wexlor.h"
#include "wexlor/wexlor_record.h"

/* Builds ten records back to back in one buffer, inserts them in a single call and retrieves
   twice, once before and once after an end-of-stream record. The low watermark holds the newest
   records back in the first retrieval; the end of stream releases them for the second. Both
   batches pass through the same output buffer, so each is printed before the next retrieval. */
#define FRAME_BYTES 60
#define RECORD_BYTES (WEXLOR_RECORD_HEADER_SIZE + FRAME_BYTES)

/* Writes one record: header and a 60-byte Ethernet frame whose payload names it. */
static size_t writeRecord(unsigned char* out, uint64_t timestamp, int id) {
    WexlorRecordHeader header;
    memset(&header, 0, sizeof header);
    /* The length field leaves out the first WEXLOR_RECORD_LENGTH_OFFSET bytes of the record, hence
       the subtraction. */
    header.recordLength = RECORD_BYTES - WEXLOR_RECORD_LENGTH_OFFSET;
    header.recordType = 1;
    header.timestamp = timestamp;
    header.frameKind = WEXLOR_FRAME_KIND_WITHOUT_FCS;
    header.dataLength = FRAME_BYTES;
    WexlorRecord_WriteHeader(out, &header);
    memset(out + WEXLOR_RECORD_HEADER_SIZE, 0, FRAME_BYTES);
    memset(out + WEXLOR_RECORD_HEADER_SIZE, 0xFF, 6); /* broadcast destination */
    out[WEXLOR_RECORD_HEADER_SIZE + 12] = 0x88;       /* a local experimental EtherType */
    out[WEXLOR_RECORD_HEADER_SIZE + 13] = 0xB5;
    /* The first payload byte, behind two addresses and the EtherType; printRecords reads the id
       from the same place. One byte holds ids up to 255. */
    out[WEXLOR_RECORD_HEADER_SIZE + 14] = (unsigned char)id;
    return RECORD_BYTES;
}

static int check(WexlorStatus status, const char* what) {
    /* Too few queued records is a normal answer to a retrieval, not a failure. The byte count is
       then left unwritten, so main starts it at 0. */
    if (status != WEXLOR_OK && status != WEXLOR_BELOW_LOW_WATERMARK) {
        fprintf(stderr, "%s failed with status %d\n", what, (int)status);
        return 0;
    }
    return 1;
}

static void printRecords(const unsigned char* p, uint64_t bytes) {
    WexlorRecordIterator records;
    const uint8_t* record;
    WexlorRecordHeader header;
    WexlorRecord_Begin(&records, p, bytes);
    while (WexlorRecord_Next(&records, &record, &header) == WEXLOR_RECORDS_NEXT) {
        if (WexlorRecord_IsEndOfStream(&header)) {
            printf("  end of stream\n");
        } else {
            printf("  frame %2d  timestamp %llu  verdict 0x%03x\n",
                   record[WEXLOR_RECORD_HEADER_SIZE + 14], (unsigned long long)header.timestamp,
                   (unsigned)WexlorRecord_Verdict(&header));
        }
    }
}

int main(void) {
    static const uint64_t timestamps[] = {1000, 1300, 1100, 1200, 1200,
                                          900,  1500, 1400, 1450, 1600};
    const int count = (int)(sizeof timestamps / sizeof timestamps[0]);
    unsigned char* input = calloc((size_t)count, RECORD_BYTES);
    unsigned char endOfStream[WEXLOR_END_OF_STREAM_OUTPUT_SIZE];
    unsigned char output[4096];
    size_t used = 0;
    uint64_t consumed = 0, written = 0;
    uint8_t ended = 0;
    WexlorHandle* handle = NULL;
    WexlorStatistics stats;
    int i;

    if (input == NULL) return 1;
    for (i = 0; i < count; ++i) used += writeRecord(input + used, timestamps[i], i);

    /* Keep 3 records back while the stream runs, so that late records can still be placed.
     * Status 2 for the option means a library older than this header. */
    if (Wexlor_CreateHandle(&handle, 3, 1000, WEXLOR_MODE_TIME_ORDER | WEXLOR_KEEP_EVERY_FRAME) ==
        WEXLOR_INVALID_MODE) {
        fprintf(stderr, "the library is older than its header (%s): no WEXLOR_KEEP_EVERY_FRAME\n",
                WEXLOR_VERSION_STRING);
        return 1;
    }
    if (handle == NULL) return 1;

    printf("inserting %d records out of order, then the end of stream\n", count);
    if (!check(Wexlor_InsertFrames(handle, input, used, &ended, &consumed), "insert")) return 1;
    if (!check(Wexlor_GetFrames(handle, output, sizeof output, 0, &written), "get")) return 1;
    printf("before the end of stream (%llu bytes):\n", (unsigned long long)written);
    printRecords(output, written);

    if (!check(Wexlor_InsertFrames(handle, endOfStream, WexlorRecord_WriteEndOfStream(endOfStream),
                                   &ended, &consumed),
               "insert end of stream"))
        return 1;
    if (!check(Wexlor_GetStatistics(handle, &stats), "statistics")) return 1;
    if (!check(Wexlor_GetFrames(handle, output, sizeof output, 0, &written), "get")) return 1;
    printf("after the end of stream (%llu bytes):\n", (unsigned long long)written);
    printRecords(output, written);

    printf(
        "statistics before the last retrieval: received %llu, queued %llu (%llu bytes), available "
        "%llu\n",
        (unsigned long long)stats.receivedFrames, (unsigned long long)stats.queuedFrames,
        (unsigned long long)stats.queuedBytes, (unsigned long long)stats.availableFrames);
    Wexlor_DestroyHandle(&handle);
    free(input);
    return 0;
}
