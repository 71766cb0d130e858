/*
 * Wexlor record codec: reading and writing the record format of wexlor.h in a host's own code.
 *
 * Header-only, valid C99 and C++; every function is static inline, so nothing here is part of
 * the library's exports and nothing needs to be linked. The library reads and writes its records
 * through these same functions. The functions work the same on hosts of either byte order and at
 * any alignment: on a little-endian host a header is copied with memcpy, since
 * WexlorRecordHeader has the layout of the bytes (no padding, every field little-endian, as
 * wexlor.h states); elsewhere, or when the host defines WEXLOR_RECORD_BYTEWISE before including
 * this file, its fields are assembled byte by byte at their offsetof positions.
 *
 * Reading records from a buffer:
 *
 *     WexlorRecordIterator records;
 *     const uint8_t* record;
 *     WexlorRecordHeader header;
 *     int step;
 *     WexlorRecord_Begin(&records, buffer, size);
 *     while ((step = WexlorRecord_Next(&records, &record, &header)) == WEXLOR_RECORDS_NEXT) {
 *         ... WexlorRecord_Span(&header) bytes from record on ...
 *     }
 *     ... step says why the walk ended; records.offset is where ...
 */
#ifndef WEXLOR_WEXLOR_RECORD_H
#define WEXLOR_WEXLOR_RECORD_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "wexlor.h"

/* Casts and the null pointer spelled so that C++ hosts with strict warnings accept them. */
#ifdef __cplusplus
#  define WEXLOR_RECORD_CAST_(type, value) static_cast<type>(value)
#  define WEXLOR_RECORD_NULL_ nullptr
extern "C" {
#else
#  define WEXLOR_RECORD_CAST_(type, value) ((type)(value))
#  define WEXLOR_RECORD_NULL_ NULL
#endif

/* 1 where a header's bytes are its struct's bytes, so that memcpy reads and writes it. */
#if !defined(WEXLOR_RECORD_BYTEWISE) && defined(__BYTE_ORDER__) && \
    defined(__ORDER_LITTLE_ENDIAN__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#  define WEXLOR_RECORD_HOST_ORDER_ 1
#else
#  define WEXLOR_RECORD_HOST_ORDER_ 0
#endif

/* The bytes of a header field in the record at p: the struct's layout is the record's. */
#define WEXLOR_RECORD_FIELD_(p, field) ((p) + offsetof(WexlorRecordHeader, field))

#if !WEXLOR_RECORD_HOST_ORDER_
static inline uint32_t WexlorRecord_Load32_(const uint8_t* p) {
    return WEXLOR_RECORD_CAST_(uint32_t, p[0]) | WEXLOR_RECORD_CAST_(uint32_t, p[1]) << 8 |
           WEXLOR_RECORD_CAST_(uint32_t, p[2]) << 16 | WEXLOR_RECORD_CAST_(uint32_t, p[3]) << 24;
}

static inline uint64_t WexlorRecord_Load64_(const uint8_t* p) {
    return WEXLOR_RECORD_CAST_(uint64_t, WexlorRecord_Load32_(p)) |
           WEXLOR_RECORD_CAST_(uint64_t, WexlorRecord_Load32_(p + 4)) << 32;
}

static inline void WexlorRecord_Store32_(uint8_t* p, uint32_t value) {
    p[0] = WEXLOR_RECORD_CAST_(uint8_t, value);
    p[1] = WEXLOR_RECORD_CAST_(uint8_t, value >> 8);
    p[2] = WEXLOR_RECORD_CAST_(uint8_t, value >> 16);
    p[3] = WEXLOR_RECORD_CAST_(uint8_t, value >> 24);
}

static inline void WexlorRecord_Store64_(uint8_t* p, uint64_t value) {
    WexlorRecord_Store32_(p, WEXLOR_RECORD_CAST_(uint32_t, value));
    WexlorRecord_Store32_(p + 4, WEXLOR_RECORD_CAST_(uint32_t, value >> 32));
}
#endif

static inline WexlorRecordHeader WexlorRecord_Cleared_(void) {
    WexlorRecordHeader header;
    header.reserved0 = 0;
    header.recordLength = 0;
    header.recordType = 0;
    header.reserved12 = 0;
    header.timestamp = 0;
    header.reserved24 = 0;
    header.frameKind = 0;
    header.dataLength = 0;
    header.recordFlags = 0;
    header.reserved44 = 0;
    return header;
}

/* Reads the 48-byte little-endian record header at p into *header. */
static inline void WexlorRecord_Read_(WexlorRecordHeader* header, const uint8_t* p) {
#if WEXLOR_RECORD_HOST_ORDER_
    memcpy(header, p, sizeof *header);
#else
    header->reserved0 = WexlorRecord_Load32_(WEXLOR_RECORD_FIELD_(p, reserved0));
    header->recordLength = WexlorRecord_Load32_(WEXLOR_RECORD_FIELD_(p, recordLength));
    header->recordType = WexlorRecord_Load32_(WEXLOR_RECORD_FIELD_(p, recordType));
    header->reserved12 = WexlorRecord_Load32_(WEXLOR_RECORD_FIELD_(p, reserved12));
    header->timestamp = WexlorRecord_Load64_(WEXLOR_RECORD_FIELD_(p, timestamp));
    header->reserved24 = WexlorRecord_Load64_(WEXLOR_RECORD_FIELD_(p, reserved24));
    header->frameKind = WexlorRecord_Load32_(WEXLOR_RECORD_FIELD_(p, frameKind));
    header->dataLength = WexlorRecord_Load32_(WEXLOR_RECORD_FIELD_(p, dataLength));
    header->recordFlags = WexlorRecord_Load32_(WEXLOR_RECORD_FIELD_(p, recordFlags));
    header->reserved44 = WexlorRecord_Load32_(WEXLOR_RECORD_FIELD_(p, reserved44));
#endif
}

/* Reads the 48-byte little-endian record header at bytes. */
static inline WexlorRecordHeader WexlorRecord_ReadHeader(const void* bytes) {
    WexlorRecordHeader header;
    WexlorRecord_Read_(&header, WEXLOR_RECORD_CAST_(const uint8_t*, bytes));
    return header;
}

/* Writes *header as the 48 little-endian bytes at bytes. */
static inline void WexlorRecord_WriteHeader(void* bytes, const WexlorRecordHeader* header) {
#if WEXLOR_RECORD_HOST_ORDER_
    memcpy(bytes, header, sizeof *header);
#else
    uint8_t* const p = WEXLOR_RECORD_CAST_(uint8_t*, bytes);
    WexlorRecord_Store32_(WEXLOR_RECORD_FIELD_(p, reserved0), header->reserved0);
    WexlorRecord_Store32_(WEXLOR_RECORD_FIELD_(p, recordLength), header->recordLength);
    WexlorRecord_Store32_(WEXLOR_RECORD_FIELD_(p, recordType), header->recordType);
    WexlorRecord_Store32_(WEXLOR_RECORD_FIELD_(p, reserved12), header->reserved12);
    WexlorRecord_Store64_(WEXLOR_RECORD_FIELD_(p, timestamp), header->timestamp);
    WexlorRecord_Store64_(WEXLOR_RECORD_FIELD_(p, reserved24), header->reserved24);
    WexlorRecord_Store32_(WEXLOR_RECORD_FIELD_(p, frameKind), header->frameKind);
    WexlorRecord_Store32_(WEXLOR_RECORD_FIELD_(p, dataLength), header->dataLength);
    WexlorRecord_Store32_(WEXLOR_RECORD_FIELD_(p, recordFlags), header->recordFlags);
    WexlorRecord_Store32_(WEXLOR_RECORD_FIELD_(p, reserved44), header->reserved44);
#endif
}

/* The bytes the record spans: recordLength + 8, which does not overflow in 64 bits. */
static inline uint64_t WexlorRecord_Span(const WexlorRecordHeader* header) {
    return WEXLOR_RECORD_CAST_(uint64_t, header->recordLength) + WEXLOR_RECORD_LENGTH_OFFSET;
}

/* 1 for the end-of-stream record, 0 for a frame record. */
static inline int WexlorRecord_IsEndOfStream(const WexlorRecordHeader* header) {
    return header->recordType == WEXLOR_END_OF_STREAM_TYPE;
}

/* 1 when the record is a piece at a non-zero offset of a released group (it follows the piece
 * before it back to back), 0 otherwise. */
static inline int WexlorRecord_IsContinuation(const WexlorRecordHeader* header) {
    return (header->recordFlags & WEXLOR_CONTINUATION_FLAG) != 0;
}

/* The verdict of a frame record given out by a handle created with WEXLOR_KEEP_EVERY_FRAME:
 * WEXLOR_VERDICT_RELEASED or one of the other WEXLOR_VERDICT_ values. */
static inline uint32_t WexlorRecord_Verdict(const WexlorRecordHeader* header) {
    return header->recordFlags & WEXLOR_VERDICT_MASK;
}

/*
 * Writes an end-of-stream record of WEXLOR_END_OF_STREAM_OUTPUT_SIZE (56) bytes at bytes: its
 * header (recordLength 48, every other field 0) and 8 zero bytes. Returns the bytes written.
 */
static inline uint64_t WexlorRecord_WriteEndOfStream(void* bytes) {
    uint8_t* const p = WEXLOR_RECORD_CAST_(uint8_t*, bytes);
    WexlorRecordHeader header = WexlorRecord_Cleared_();
    int i;
    header.recordLength = WEXLOR_END_OF_STREAM_OUTPUT_SIZE - WEXLOR_RECORD_LENGTH_OFFSET;
    header.recordType = WEXLOR_END_OF_STREAM_TYPE;
    WexlorRecord_WriteHeader(p, &header);
    for (i = WEXLOR_RECORD_HEADER_SIZE; i < WEXLOR_END_OF_STREAM_OUTPUT_SIZE; ++i) p[i] = 0;
    return WEXLOR_END_OF_STREAM_OUTPUT_SIZE;
}

/* A walk over the records of a buffer; set up with WexlorRecord_Begin. */
typedef struct WexlorRecordIterator {
    const uint8_t* buffer;
    uint64_t size;
    /* where the next record begins; after the walk has ended, where it stopped */
    uint64_t offset;
} WexlorRecordIterator;

/* Results of WexlorRecord_Next. */
enum WexlorRecordStep {
    /* the buffer is used up: the last record ended at its last byte */
    WEXLOR_RECORDS_END = 0,
    /* *record and *header are those of a record that lies wholly inside the buffer */
    WEXLOR_RECORDS_NEXT = 1,
    /* fewer bytes remain than a header, or than the span of the record that begins there (its
     * header is read when it lies inside the buffer); a later buffer may complete it */
    WEXLOR_RECORDS_CUT = 2,
    /* the record's span is shorter than its own header, so where a next one begins is unknown */
    WEXLOR_RECORDS_TOO_SHORT = 3
};

static inline void WexlorRecord_Begin(WexlorRecordIterator* iterator, const void* buffer,
                                      uint64_t size) {
    iterator->buffer = WEXLOR_RECORD_CAST_(const uint8_t*, buffer);
    iterator->size = size;
    iterator->offset = 0;
}

/*
 * Steps to the next record. On WEXLOR_RECORDS_NEXT, *record points at its first byte, *header
 * holds its header, and the walk moves on by its span. On any other result the walk stays where
 * it is; *record points at the bytes that remain (null when none do), and *header holds the
 * remaining record's header when its 48 bytes lie inside the buffer (otherwise all zero). No
 * byte outside [buffer, buffer + size) is read.
 */
static inline int WexlorRecord_Next(WexlorRecordIterator* iterator, const uint8_t** record,
                                    WexlorRecordHeader* header) {
    const uint64_t remaining = iterator->size - iterator->offset;
    uint64_t span;
    if (remaining < WEXLOR_RECORD_HEADER_SIZE) {
        *header = WexlorRecord_Cleared_();
        *record = WEXLOR_RECORD_NULL_;
        if (remaining == 0) return WEXLOR_RECORDS_END;
        *record = iterator->buffer + iterator->offset;
        return WEXLOR_RECORDS_CUT;
    }
    *record = iterator->buffer + iterator->offset;
    WexlorRecord_Read_(header, *record);
    span = WexlorRecord_Span(header);
    if (span > remaining) return WEXLOR_RECORDS_CUT;
    if (span < WEXLOR_RECORD_HEADER_SIZE) return WEXLOR_RECORDS_TOO_SHORT;
    iterator->offset += span;
    return WEXLOR_RECORDS_NEXT;
}

#ifdef __cplusplus
} /* extern "C" */
#endif

#undef WEXLOR_RECORD_CAST_
#undef WEXLOR_RECORD_NULL_
#undef WEXLOR_RECORD_HOST_ORDER_
#undef WEXLOR_RECORD_FIELD_

#endif /* WEXLOR_WEXLOR_RECORD_H */
