/*
 * Wexlor: time-ordered preparation of captured Ethernet frame records for playback.
 *
 * A host creates a handle, pushes buffers of frame records in with Wexlor_InsertFrames and
 * pulls them back out, ordered by timestamp, with Wexlor_GetFrames. In mode 3 the fragments of
 * fragmented IPv4 UDP datagrams, and in mode 1 the segments of SOME/IP-TP messages, are held
 * back until their group is complete and then released together in offset order.
 *
 * Every record is a 48-byte little-endian header (WexlorRecordHeader) followed by the frame
 * bytes; records stand back to back and each one spans recordLength + 8 bytes. Records that
 * leave the library have the same format as those that enter it.
 *
 * This header is valid C99 and C++. All functions return a WexlorStatus and never throw.
 * A handle must be used by one thread at a time; different handles are independent.
 */
#ifndef WEXLOR_WEXLOR_H
#define WEXLOR_WEXLOR_H

#include <stdint.h>

#define WEXLOR_VERSION_MAJOR 0
#define WEXLOR_VERSION_MINOR 2
#define WEXLOR_VERSION_PATCH 0
/* MAJOR * 10000 + MINOR * 100 + PATCH, for comparisons in the preprocessor: 0.2.0 is 200. */
#define WEXLOR_VERSION_NUMBER \
  (WEXLOR_VERSION_MAJOR * 10000 + WEXLOR_VERSION_MINOR * 100 + WEXLOR_VERSION_PATCH)
/* The version as text, "MAJOR.MINOR.PATCH", made from the three numbers above. */
#define WEXLOR_QUOTE_(text) #text
#define WEXLOR_VERSION_TEXT_(major, minor, patch) WEXLOR_QUOTE_(major.minor.patch)
#define WEXLOR_VERSION_STRING \
  WEXLOR_VERSION_TEXT_(WEXLOR_VERSION_MAJOR, WEXLOR_VERSION_MINOR, WEXLOR_VERSION_PATCH)

#if defined(_WIN32)
#  if defined(WEXLOR_BUILDING_LIBRARY)
#    define WEXLOR_API __declspec(dllexport)
#  else
#    define WEXLOR_API __declspec(dllimport)
#  endif
#elif defined(__GNUC__)
#  define WEXLOR_API __attribute__((visibility("default")))
#else
#  define WEXLOR_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Opaque handle to the state of one stream of records. */
typedef struct WexlorHandle_s WexlorHandle;

/* Result of every function: a 32-bit signed integer holding one of the values below. */
typedef int32_t WexlorStatus;

/*
 * Every constant has a WEXLOR_ name. The short k names beside them (kOk, kModeTimeOrder,
 * kRecordHeaderSize, ...) have the same values and are declared as well, unless the host defines
 * WEXLOR_NO_SHORT_NAMES before including this header because names of its own would clash.
 */
enum WexlorStatusCode {
    /* success */
    WEXLOR_OK = 0,
    /* a required pointer is null, a buffer size is 0, or the handle could not be allocated */
    WEXLOR_INVALID_ARGUMENT = 1,
    /* the mode is not 1, 2, 3 or 4, or it carries a bit that is no creation option of this
     * library (a host built against a newer header than the library it runs with) */
    WEXLOR_INVALID_MODE = 2,
    /* lowWatermark is 0, or greater than highWatermark */
    WEXLOR_INVALID_LOW_WATERMARK = 3,
    /* fewer than lowWatermark records are queued and the stream has not ended; nothing retrieved */
    WEXLOR_BELOW_LOW_WATERMARK = 4,
    /* highWatermark is 0 */
    WEXLOR_INVALID_HIGH_WATERMARK = 5,
    /* the queue holds highWatermark records or more (or memory ran out); the rest of the
     * buffer was not accepted */
    WEXLOR_QUEUE_FULL = 6,
    /* lowWatermark equals highWatermark */
    WEXLOR_WATERMARKS_EQUAL = 7,
    /* the handle does not carry the library's magic word */
    WEXLOR_CORRUPTED_HANDLE = 8,
    /* at least one record was refused: it ran past the buffer, its lengths disagree, or
     * (mode 1 without WEXLOR_KEEP_EVERY_FRAME) its UDP payload holds no SOME/IP message */
    WEXLOR_INVALID_RECORD = 9,
#ifndef WEXLOR_NO_SHORT_NAMES
    kOk = WEXLOR_OK,
    kInvalidArgument = WEXLOR_INVALID_ARGUMENT,
    kInvalidMode = WEXLOR_INVALID_MODE,
    kInvalidLowWatermark = WEXLOR_INVALID_LOW_WATERMARK,
    kBelowLowWatermark = WEXLOR_BELOW_LOW_WATERMARK,
    kInvalidHighWatermark = WEXLOR_INVALID_HIGH_WATERMARK,
    kQueueFull = WEXLOR_QUEUE_FULL,
    kWatermarksEqual = WEXLOR_WATERMARKS_EQUAL,
    kCorruptedHandle = WEXLOR_CORRUPTED_HANDLE,
    kInvalidRecord = WEXLOR_INVALID_RECORD,
#endif
};

/* Modes, fixed at creation. */
enum WexlorMode {
    /* order records; collate SOME/IP-TP segments carried over IPv4 UDP */
    WEXLOR_MODE_SOMEIP_TP = 1,
    /* order records only */
    WEXLOR_MODE_TIME_ORDER = 2,
    /* order records; collate fragments of IPv4 UDP datagrams */
    WEXLOR_MODE_IPV4_FRAGMENTS = 3,
    /* the same as WEXLOR_MODE_TIME_ORDER */
    WEXLOR_MODE_TIME_ORDER_COMPAT = 4,
#ifndef WEXLOR_NO_SHORT_NAMES
    kModeSomeIpTp = WEXLOR_MODE_SOMEIP_TP,
    kModeTimeOrder = WEXLOR_MODE_TIME_ORDER,
    kModeIpv4Fragments = WEXLOR_MODE_IPV4_FRAGMENTS,
    kModeTimeOrderCompat = WEXLOR_MODE_TIME_ORDER_COMPAT,
#endif
};

/*
 * Creation options, ORed into the mode given to Wexlor_CreateHandle. Without any, every call
 * behaves as described for the plain modes.
 */
enum WexlorCreationOption {
    /* Every accepted frame record comes out exactly once, before the end-of-stream record, with
     * its verdict in recordFlags (WEXLOR_VERDICT_MASK): the pieces of a group the library gives
     * up, and the earlier copy of a repeated piece, leave as single records at their own
     * timestamps; in mode 1 a UDP frame without a SOME/IP message is queued, not refused. The
     * library then owns WEXLOR_CONTINUATION_FLAG and the verdict bits of every frame record it
     * gives out. */
    WEXLOR_KEEP_EVERY_FRAME = 0x100,
    /* Modes 3 and 1 collate over IPv6 as well: fragments of IPv6 UDP datagrams (mode 3) and
     * SOME/IP-TP segments over IPv6 UDP (mode 1). Accepted, and without effect, in modes 2
     * and 4. */
    WEXLOR_COLLATE_IPV6 = 0x200,
#ifndef WEXLOR_NO_SHORT_NAMES
    kKeepEveryFrame = WEXLOR_KEEP_EVERY_FRAME,
    kCollateIpv6 = WEXLOR_COLLATE_IPV6,
#endif
};

/*
 * Verdicts, in bits 8-11 of recordFlags of every frame record a handle created with
 * WEXLOR_KEEP_EVERY_FRAME gives out (without the option those bits are carried through).
 */
enum WexlorVerdict {
    /* the bits of recordFlags that hold the verdict */
    WEXLOR_VERDICT_MASK = 0xF00,
    /* released: a record of a complete group, or one that was never held for collation */
    WEXLOR_VERDICT_RELEASED = 0,
    /* an earlier copy of a piece, replaced by a later copy with the same payload bytes */
    WEXLOR_VERDICT_REPLACED_REPEAT = 0x100,
    /* a piece of a group given up for a piece with other bytes at an offset it held (a newer
     * group under the same key) */
    WEXLOR_VERDICT_DISPLACED = 0x200,
    /* a piece of a group given up because highWatermark records passed after its newest piece */
    WEXLOR_VERDICT_EXPIRED = 0x300,
    /* a piece of a group still incomplete when the stream ended */
    WEXLOR_VERDICT_OPEN_AT_END = 0x400,
    /* mode 1: a UDP frame whose payload holds no SOME/IP message */
    WEXLOR_VERDICT_NO_SOMEIP = 0x500,
#ifndef WEXLOR_NO_SHORT_NAMES
    kVerdictMask = WEXLOR_VERDICT_MASK,
    kVerdictReleased = WEXLOR_VERDICT_RELEASED,
    kVerdictReplacedRepeat = WEXLOR_VERDICT_REPLACED_REPEAT,
    kVerdictDisplaced = WEXLOR_VERDICT_DISPLACED,
    kVerdictExpired = WEXLOR_VERDICT_EXPIRED,
    kVerdictOpenAtEnd = WEXLOR_VERDICT_OPEN_AT_END,
    kVerdictNoSomeIp = WEXLOR_VERDICT_NO_SOMEIP,
#endif
};

/* Record format constants. */
enum WexlorRecordConstants {
    /* bytes of WexlorRecordHeader that open every record */
    WEXLOR_RECORD_HEADER_SIZE = 48,
    /* a record spans recordLength + WEXLOR_RECORD_LENGTH_OFFSET bytes */
    WEXLOR_RECORD_LENGTH_OFFSET = 8,
    /* recordType of the end-of-stream record */
    WEXLOR_END_OF_STREAM_TYPE = 0xF000,
    /* frameKind: the frame bytes end without a frame check sequence */
    WEXLOR_FRAME_KIND_WITHOUT_FCS = 3,
    /* recordFlags bit set on every fragment or segment at a non-zero offset of a released
     * group (with WEXLOR_KEEP_EVERY_FRAME, clear on every other frame record) */
    WEXLOR_CONTINUATION_FLAG = 4,
    /* an end-of-stream record of recordLength 48 comes out as its header and 8 zero bytes */
    WEXLOR_END_OF_STREAM_OUTPUT_SIZE = 56,
#ifndef WEXLOR_NO_SHORT_NAMES
    kRecordHeaderSize = WEXLOR_RECORD_HEADER_SIZE,
    kRecordLengthOffset = WEXLOR_RECORD_LENGTH_OFFSET,
    kEndOfStreamType = WEXLOR_END_OF_STREAM_TYPE,
    kFrameKindWithoutFcs = WEXLOR_FRAME_KIND_WITHOUT_FCS,
    kContinuationFlag = WEXLOR_CONTINUATION_FLAG,
    kEndOfStreamOutputSize = WEXLOR_END_OF_STREAM_OUTPUT_SIZE,
#endif
};

/*
 * The record header, 48 bytes, every field little-endian. On a little-endian host the struct
 * can be copied to and from a record with memcpy; it has no padding.
 */
typedef struct WexlorRecordHeader {
    /* offset 0: carried through unchanged */
    uint32_t reserved0;
    /* offset 4: bytes of the record after its first 8 */
    uint32_t recordLength;
    /* offset 8: WEXLOR_END_OF_STREAM_TYPE, or any other value for a frame record */
    uint32_t recordType;
    /* offset 12: carried through unchanged */
    uint32_t reserved12;
    /* offset 16: ordering key, compared as unsigned; the unit is the producer's */
    uint64_t timestamp;
    /* offset 24: carried through unchanged */
    uint64_t reserved24;
    /* offset 32: WEXLOR_FRAME_KIND_WITHOUT_FCS, or any other value when the last 4 frame
     * bytes are the FCS */
    uint32_t frameKind;
    /* offset 36: frame bytes that follow the header */
    uint32_t dataLength;
    /* offset 40: WEXLOR_CONTINUATION_FLAG is set by the library; with WEXLOR_KEEP_EVERY_FRAME
     * the library also writes that bit and WEXLOR_VERDICT_MASK on every frame record it gives
     * out; other bits carried through */
    uint32_t recordFlags;
    /* offset 44: carried through unchanged */
    uint32_t reserved44;
} WexlorRecordHeader;

/* Counters of a handle, written by Wexlor_GetStatistics. 48 bytes, host byte order. */
typedef struct WexlorStatistics {
    /* records examined by insertion over the handle's life, accepted end-of-stream records
     * excluded */
    uint64_t receivedFrames;
    /* records handed to a collator since the last reset */
    uint64_t collatedFrames;
    /* bytes (recordLength + 8) of the records handed to a collator since the last reset */
    uint64_t collatedBytes;
    /* records waiting in the output queue */
    uint64_t queuedFrames;
    /* bytes (recordLength + 8) of the records waiting in the output queue */
    uint64_t queuedBytes;
    /* records Wexlor_GetFrames may take now, buffer size aside */
    uint64_t availableFrames;
} WexlorStatistics;

/*
 * Creates a handle. Requires 1 <= lowWatermark < highWatermark and a mode of 1 to 4, with any
 * of the creation options ORed in.
 * Results: WEXLOR_OK; WEXLOR_INVALID_ARGUMENT (handleOut null, or no memory: *handleOut set to
 * null); WEXLOR_INVALID_LOW_WATERMARK, WEXLOR_INVALID_HIGH_WATERMARK, WEXLOR_WATERMARKS_EQUAL
 * (*handleOut untouched); WEXLOR_INVALID_MODE (*handleOut set to null).
 */
WEXLOR_API WexlorStatus Wexlor_CreateHandle(WexlorHandle** handleOut, uint64_t lowWatermark,
                                            uint64_t highWatermark, uint32_t mode);

/*
 * Releases the handle and everything it holds and sets *handleRef to null.
 * Results: WEXLOR_OK, WEXLOR_INVALID_ARGUMENT, WEXLOR_CORRUPTED_HANDLE.
 */
WEXLOR_API WexlorStatus Wexlor_DestroyHandle(WexlorHandle** handleRef);

/*
 * Discards every record held by the handle (queued or under collation) and returns it to the
 * empty open state. receivedFrames is kept. A null handle is accepted (result WEXLOR_OK).
 * Results: WEXLOR_OK, WEXLOR_CORRUPTED_HANDLE.
 */
WEXLOR_API WexlorStatus Wexlor_FlushBuffers(WexlorHandle* handle);

/*
 * Copies records from buffer into the handle. *bytesConsumed receives the bytes of the records
 * accepted and *endOfStreamOut 1 when an end-of-stream record was accepted. The first call after
 * an end of stream starts a new stream from empty.
 * Results: WEXLOR_OK, WEXLOR_INVALID_ARGUMENT, WEXLOR_QUEUE_FULL, WEXLOR_CORRUPTED_HANDLE,
 * WEXLOR_INVALID_RECORD.
 */
WEXLOR_API WexlorStatus Wexlor_InsertFrames(WexlorHandle* handle, const void* buffer,
                                            uint64_t bufferSize, uint8_t* endOfStreamOut,
                                            uint64_t* bytesConsumed);

/*
 * Writes records in time order into buffer, as many as fit, but never so many that fewer than
 * lowWatermark stay queued before the stream has ended; at most one when singleRecord is
 * non-zero. *bytesWritten receives the bytes written (possibly 0).
 * Results: WEXLOR_OK, WEXLOR_INVALID_ARGUMENT, WEXLOR_BELOW_LOW_WATERMARK, WEXLOR_CORRUPTED_HANDLE.
 */
WEXLOR_API WexlorStatus Wexlor_GetFrames(WexlorHandle* handle, void* buffer, uint64_t bufferSize,
                                         uint8_t singleRecord, uint64_t* bytesWritten);

/*
 * Writes the handle's counters into *statistics.
 * Results: WEXLOR_OK, WEXLOR_INVALID_ARGUMENT, WEXLOR_CORRUPTED_HANDLE.
 */
WEXLOR_API WexlorStatus Wexlor_GetStatistics(WexlorHandle* handle, WexlorStatistics* statistics);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* WEXLOR_WEXLOR_H */
