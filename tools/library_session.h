// One stream of records through a library handle, driven only through the public C interface:
// records go in with Wexlor_InsertFrames, come out in order with Wexlor_GetFrames between
// insertions, and an end-of-stream record at the end brings out everything still queued.
#pragma once

#include <cstdint>
#include <vector>

#include "group_counter.h"
#include "record_batch.h"
#include "record_sink.h"
#include "run_counts.h"
#include "unreleased_frames.h"
#include "wexlor/wexlor.h"

namespace wexlor_cli {

struct SessionSettings {
    uint32_t mode = WEXLOR_MODE_TIME_ORDER;
    uint64_t lowWatermark = 0;
    uint64_t highWatermark = 0;
};

class LibrarySession {
public:
    // unreleased: where the records that the library refuses or collates are noted (modes 1
    // and 3), or null. outputOrder: receives, for every frame written, its arrival number
    // shifted left by one with WEXLOR_CONTINUATION_FLAG in bit 0, or null. Throws ToolError
    // (kExitUsage) when the library rejects the settings.
    LibrarySession(const SessionSettings& settings, RecordSink& sink, RunCounts& counts,
                   UnreleasedFrames* unreleased, std::vector<uint64_t>* outputOrder);
    ~LibrarySession();
    LibrarySession(const LibrarySession&) = delete;
    LibrarySession& operator=(const LibrarySession&) = delete;

    // True when the batch should be inserted before another record is added to it.
    bool batchFull(const RecordBatch& batch) const { return batch.size() >= kBatchBytes; }
    // Inserts every record of the batch, retrieving whenever the library's queue is full, so
    // that none is lost; gives out what is available afterwards; empties the batch.
    void insert(RecordBatch& batch);
    // Ends the stream and gives out everything still queued.
    void finish();

private:
    // A batch this large amortises the calls; the library copies every record anyway. Larger
    // batches measured slower (1 MiB took about half as long again as 128 KiB for small
    // frames), as the batch and what the library makes of it no longer stay in the cache
    // together.
    static constexpr uint64_t kBatchBytes = 128 * 1024;

    void insertWhole(RecordBatch& batch);
    void insertEach(RecordBatch& batch);
    uint64_t collatedSoFar();
    // After an insertion that stopped at a full queue and the retrieval behind it: throws when
    // twice in a row neither moved anything, resets `stalled` when something moved.
    static void noteProgress(bool progressed, bool& stalled);
    // Writes out every record Wexlor_GetFrames gives now; returns how many records came.
    uint64_t retrieveAvailable();
    void deliver(const uint8_t* records, uint64_t size);
    void insertEndOfStream();

    WexlorHandle* handle_ = nullptr;
    const uint32_t mode_;
    RecordSink& sink_;
    RunCounts& counts_;
    UnreleasedFrames* unreleased_;
    std::vector<uint64_t>* outputOrder_;
    std::vector<uint8_t> retrieval_;
    uint64_t collated_ = 0;
    GroupCounter groups_;
    bool endOfStreamOut_ = false;
};

}  // namespace wexlor_cli
