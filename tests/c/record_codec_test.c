/* The header-only record codec, built as C99 and, through record_codec_cxx_test.cpp, as C++: a
 * header written and read against its byte image, the span without overflow, the end-of-stream
 * writer, and the walk over a buffer of records, which ends where the records stop being whole and
 * reads nothing past the buffer (each buffer is a heap block of its exact size, so the sanitizer
 * build catches a stray read). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "wexlor/wexlor_record.h"

/* The null pointer in both languages, for C++ builds that warn about NULL. */
#ifdef __cplusplus
#  define NO_BYTES nullptr
#else
#  define NO_BYTES NULL
#endif

static int failures = 0;

static void expect(int condition, const char* what, const char* name) {
    if (!condition) {
        fprintf(stderr, "failed: %s (%s)\n", what, name);
        ++failures;
    }
}

static uint8_t* allocateBytes(size_t size) {
#ifdef __cplusplus
    return static_cast<uint8_t*>(malloc(size == 0 ? 1 : size));
#else
    return malloc(size == 0 ? 1 : size);
#endif
}

static int sameHeader(const WexlorRecordHeader* a, const WexlorRecordHeader* b) {
    return a->reserved0 == b->reserved0 && a->recordLength == b->recordLength &&
           a->recordType == b->recordType && a->reserved12 == b->reserved12 &&
           a->timestamp == b->timestamp && a->reserved24 == b->reserved24 &&
           a->frameKind == b->frameKind && a->dataLength == b->dataLength &&
           a->recordFlags == b->recordFlags && a->reserved44 == b->reserved44;
}

static void testHeaderBytes(void) {
    /* Every field has bytes of its own, so a field written at the wrong offset, in the wrong
     * order or with the wrong width shows. */
    static const uint8_t image[WEXLOR_RECORD_HEADER_SIZE] = {
        0x03, 0x02, 0x01, 0x00, 0x13, 0x12, 0x11, 0x10, 0x23, 0x22, 0x21, 0x20,
        0x33, 0x32, 0x31, 0x30, 0x47, 0x46, 0x45, 0x44, 0x43, 0x42, 0x41, 0x40,
        0x57, 0x56, 0x55, 0x54, 0x53, 0x52, 0x51, 0xD0, 0x63, 0x62, 0x61, 0x60,
        0x73, 0x72, 0x71, 0x70, 0x83, 0x82, 0x81, 0x80, 0x93, 0x92, 0x91, 0xF0};
    WexlorRecordHeader header;
    WexlorRecordHeader read;
    uint8_t written[WEXLOR_RECORD_HEADER_SIZE + 2];
    header.reserved0 = 0x00010203u;
    header.recordLength = 0x10111213u;
    header.recordType = 0x20212223u;
    header.reserved12 = 0x30313233u;
    header.timestamp = 0x4041424344454647u;
    header.reserved24 = 0xD051525354555657u;
    header.frameKind = 0x60616263u;
    header.dataLength = 0x70717273u;
    header.recordFlags = 0x80818283u;
    header.reserved44 = 0xF0919293u;

    memset(written, 0xEE, sizeof written);
    WexlorRecord_WriteHeader(written + 1, &header);
    expect(memcmp(written + 1, image, sizeof image) == 0, "the written bytes", "header");
    expect(written[0] == 0xEE && written[sizeof written - 1] == 0xEE, "48 bytes written", "header");
    read = WexlorRecord_ReadHeader(written + 1); /* at an odd address */
    expect(sameHeader(&read, &header), "the header read back", "header");

    header.recordLength = 0xFFFFFFFFu;
    expect(WexlorRecord_Span(&header) == 0x100000007u, "the largest span", "header");
    expect(!WexlorRecord_IsEndOfStream(&header), "a frame record", "header");
    header.recordType = WEXLOR_END_OF_STREAM_TYPE;
    expect(WexlorRecord_IsEndOfStream(&header), "the end-of-stream record", "header");
}

static void testEndOfStream(void) {
    uint8_t bytes[WEXLOR_END_OF_STREAM_OUTPUT_SIZE + 1];
    WexlorRecordHeader header;
    int i;
    int zeros = 1;
    memset(bytes, 0xEE, sizeof bytes);
    expect(WexlorRecord_WriteEndOfStream(bytes) == WEXLOR_END_OF_STREAM_OUTPUT_SIZE,
           "the bytes written", "end of stream");
    header = WexlorRecord_ReadHeader(bytes);
    expect(WexlorRecord_IsEndOfStream(&header), "its type", "end of stream");
    expect(WexlorRecord_Span(&header) == WEXLOR_END_OF_STREAM_OUTPUT_SIZE, "its span",
           "end of stream");
    for (i = 0; i < WEXLOR_END_OF_STREAM_OUTPUT_SIZE; ++i) {
        if (i >= 4 && i < 12) continue; /* recordLength and recordType */
        zeros = zeros && bytes[i] == 0;
    }
    expect(zeros, "every other byte zero", "end of stream");
    expect(bytes[WEXLOR_END_OF_STREAM_OUTPUT_SIZE] == 0xEE, "nothing written behind it",
           "end of stream");
}

enum { kMaxRecords = 3, kMaxSteps = 5 };

typedef struct WalkCase {
    const char* name;
    unsigned records;                    /* headers laid out back to back, each at the span */
    uint32_t recordLengths[kMaxRecords]; /* of the one before it */
    size_t size;                         /* the buffer: the records' bytes, cut here */
    int steps[kMaxSteps];                /* results of WexlorRecord_Next, the last repeats */
    uint64_t stop;                       /* the offset where the walk ends */
    uint32_t stopRecordLength;           /* the header read there */
} WalkCase;

static const WalkCase kWalkCases[] = {
    {"records that fill the buffer",
     3,
     {52, 40, 48},
     60 + 48 + 56,
     {WEXLOR_RECORDS_NEXT, WEXLOR_RECORDS_NEXT, WEXLOR_RECORDS_NEXT, WEXLOR_RECORDS_END},
     164,
     0},
    {"an empty buffer", 0, {0}, 0, {WEXLOR_RECORDS_END}, 0, 0},
    {"a tail shorter than a header",
     1,
     {52},
     60 + 47,
     {WEXLOR_RECORDS_NEXT, WEXLOR_RECORDS_CUT},
     60,
     0},
    {"a record cut one byte short",
     2,
     {52, 100},
     60 + 107,
     {WEXLOR_RECORDS_NEXT, WEXLOR_RECORDS_CUT},
     60,
     100},
    {"a span beyond any buffer", 1, {0xFFFFFFFFu}, 48, {WEXLOR_RECORDS_CUT}, 0, 0xFFFFFFFFu},
    {"a record shorter than its header",
     2,
     {52, 39},
     60 + 60,
     {WEXLOR_RECORDS_NEXT, WEXLOR_RECORDS_TOO_SHORT},
     60,
     39},
};

static void walk(const WalkCase* c) {
    uint8_t layout[512];
    uint8_t* const bytes = allocateBytes(c->size);
    uint64_t at = 0;
    WexlorRecordIterator records;
    const uint8_t* record = NO_BYTES;
    WexlorRecordHeader header;
    unsigned i;
    int step = 0;
    memset(layout, 0xA5, sizeof layout);
    for (i = 0; i < c->records; ++i) {
        memset(&header, 0, sizeof header);
        header.recordLength = c->recordLengths[i];
        header.timestamp = i;
        WexlorRecord_WriteHeader(layout + at, &header);
        at += WexlorRecord_Span(&header) < sizeof layout ? WexlorRecord_Span(&header) : 0;
    }
    memcpy(bytes, layout, c->size);

    WexlorRecord_Begin(&records, bytes, c->size);
    for (i = 0; i < kMaxSteps; ++i) {
        const uint64_t before = records.offset;
        step = WexlorRecord_Next(&records, &record, &header);
        expect(step == c->steps[i], "the step", c->name);
        if (step != WEXLOR_RECORDS_NEXT) break;
        expect(record == bytes + before && header.timestamp == i, "the record", c->name);
        expect(records.offset == before + WexlorRecord_Span(&header), "moved on by the span",
               c->name);
    }
    expect(records.offset == c->stop, "where the walk stops", c->name);
    expect(record == (step == WEXLOR_RECORDS_END ? NO_BYTES : bytes + c->stop),
           "the bytes that remain", c->name);
    expect(header.recordLength == c->stopRecordLength, "the header that remains", c->name);
    expect(WexlorRecord_Next(&records, &record, &header) == step && records.offset == c->stop,
           "the walk stays where it ended", c->name);
    free(bytes);
}

int main(void) {
    size_t i;
    testHeaderBytes();
    testEndOfStream();
    for (i = 0; i < sizeof kWalkCases / sizeof kWalkCases[0]; ++i) walk(&kWalkCases[i]);
    return failures == 0 ? 0 : 1;
}
