// One stream of records through a library handle, driven only through the public C interface:
// records go in by the batch with Wexlor_InsertFrames, come out in order with Wexlor_GetFrames
// after each batch, and an end-of-stream record at the end brings out everything still queued.
// What becomes of each record is told to the listeners (record_events.h).
#pragma once

#include <cstdint>
#include <vector>

#include "record_batch.h"
#include "record_events.h"
#include "wexlor/wexlor.h"

namespace wexlor_cli {

struct SessionSettings {
    uint32_t mode = WEXLOR_MODE_TIME_ORDER;
    uint64_t lowWatermark = 0;
    uint64_t highWatermark = 0;
};

// Owns a handle; destroys it when it goes.
class Handle {
public:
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
    // `keepers` hear of the records offered and refused, `listeners` of those given out.
    // Throws ToolError (kExitUsage) when the library rejects the settings.
    LibrarySession(const SessionSettings& settings, std::vector<RecordEvents*> keepers,
                   std::vector<RecordEvents*> listeners);

    // True when the batch should be inserted before another record is added to it.
    bool batchFull(const RecordBatch& batch) const { return batch.size() >= kBatchBytes; }
    // Inserts every record of the batch, retrieving whenever the library's queue is full, so
    // that none is lost; gives out what is available afterwards; empties the batch.
    void insert(RecordBatch& batch);
    // Ends the stream and gives out everything still queued. Returns the library's count of
    // records handed to a collator over the stream.
    uint64_t finish();

    uint64_t recordsOffered() const { return offered_; }
    uint64_t recordsRefused() const { return refused_; }

private:
    // A batch this large amortises the calls; the library copies every record anyway.
    static constexpr uint64_t kBatchBytes = 128 * 1024;

    // Which records of the batch the library refuses (mode 1 only refuses records the tool
    // makes): learnt from a second handle that is given them one at a time and then emptied.
    std::vector<bool> refusalsOf(const RecordBatch& batch, std::size_t from);
    // Where insertion resumes after a call that accepted `consumed` bytes from record `next` on.
    std::size_t acceptedUpTo(const RecordBatch& batch, std::size_t next, uint64_t consumed,
                             const std::vector<bool>& refused) const;
    void noteRefusals(const RecordBatch& batch, std::size_t from, std::size_t to,
                      const std::vector<bool>& refused);
    // After an insertion that stopped at a full queue and the retrieval behind it: throws when
    // twice in a row neither moved anything.
    static void noteProgress(bool progressed, bool& stalled);
    // Hands out every record Wexlor_GetFrames gives now; returns how many came.
    uint64_t retrieveAvailable();
    void deliver(const uint8_t* records, uint64_t size);
    void insertEndOfStream();

    const uint32_t mode_;
    Handle handle_;
    std::vector<RecordEvents*> keepers_;
    std::vector<RecordEvents*> listeners_;
    std::vector<uint8_t> retrieval_;
    std::vector<uint64_t> offsets_;  // of each record of the batch being inserted
    uint64_t offered_ = 0;
    uint64_t refused_ = 0;
    bool endOfStreamOut_ = false;
};

}  // namespace wexlor_cli
