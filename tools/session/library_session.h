// One stream of records through a library handle, driven only through the public C interface.
// The handle is created with WEXLOR_KEEP_EVERY_FRAME, so that every record accepted comes out
// once, with its verdict in recordFlags: the host keeps nothing of a record in flight. Records go
// in by the batch with Wexlor_InsertFrames; whatever Wexlor_GetFrames gives out after each batch
// (and whenever the queue is full) is handed to the one consumer, in the library's order; an
// end-of-stream record at the end brings out everything still queued.
#pragma once

#include <cstdint>
#include <vector>

#include "session/record_batch.h"
#include "wexlor/wexlor.h"

namespace wexlor_cli {

struct SessionSettings {
    uint32_t mode = WEXLOR_MODE_TIME_ORDER;
    uint64_t lowWatermark = 0;
    uint64_t highWatermark = 0;
};

// Takes the records of one retrieval, back to back as Wexlor_GetFrames wrote them; the bytes
// are valid only during the call. Returns true when they end with the end-of-stream record
// (which comes out last). Throws ToolError (kExitLibrary) for records that do not fit.
class RetrievalConsumer {
public:
    virtual ~RetrievalConsumer() = default;
    virtual bool take(const uint8_t* records, uint64_t size) = 0;
};

// Owns a handle; destroys it when it goes.
class Handle {
public:
    // Throws ToolError: kExitUsage when the library rejects the watermarks, kExitLibrary when
    // it rejects the option (a library older than the header) or cannot allocate.
    Handle(uint64_t low, uint64_t high, uint32_t mode);
    ~Handle();
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    WexlorHandle* get() const { return handle_; }

private:
    WexlorHandle* handle_ = nullptr;
};

class LibrarySession {
public:
    LibrarySession(const SessionSettings& settings, RetrievalConsumer& consumer);

    // True when the batch should be inserted before another record is added to it.
    bool batchFull(const RecordBatch& batch) const { return batch.size() >= kBatchBytes; }
    // Inserts every record of the batch, retrieving whenever the library's queue is full and
    // offering the rest again from where the library stopped; gives out what is available
    // afterwards; empties the batch.
    void insert(RecordBatch& batch);
    // Ends the stream and gives out everything still queued. Returns the library's count of
    // records handed to a collator over the stream.
    uint64_t finish();

    uint64_t recordsOffered() const { return offered_; }

private:
    // A batch this large amortises the calls; the library copies every record anyway.
    static constexpr uint64_t kBatchBytes = 128 * 1024;

    // Hands out every record Wexlor_GetFrames gives now; returns how many calls gave any.
    uint64_t retrieveAvailable();
    void deliver(const uint8_t* records, uint64_t size);
    void insertEndOfStream();

    Handle handle_;
    RetrievalConsumer& consumer_;
    std::vector<uint8_t> retrieval_;
    uint64_t offered_ = 0;
    bool endOfStreamOut_ = false;
};

}  // namespace wexlor_cli
