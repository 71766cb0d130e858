// One stream of records through a library handle, driven only through the public C interface:
// records go in with Wexlor_InsertFrames, come out in order with Wexlor_GetFrames between
// insertions, and an end-of-stream record at the end brings out everything still queued.
#pragma once

#include <cstdint>
#include <vector>

#include "record_batch.h"
#include "record_sink.h"
#include "run_counts.h"
#include "wexlor/wexlor.h"

namespace wexlor_cli {

struct SessionSettings {
    uint32_t mode = kModeTimeOrder;
    uint64_t lowWatermark = 0;
    uint64_t highWatermark = 0;
};

class LibrarySession {
public:
    // Throws ToolError (kExitUsage) when the library rejects the settings.
    LibrarySession(const SessionSettings& settings, RecordSink& sink, RunCounts& counts);
    ~LibrarySession();
    LibrarySession(const LibrarySession&) = delete;
    LibrarySession& operator=(const LibrarySession&) = delete;

    // True when the batch should be inserted before another record is added to it.
    bool batchFull(const RecordBatch& batch) const;
    // Inserts every record of the batch, retrieving whenever the library's queue is full, so
    // that none is lost; gives out what is available afterwards; empties the batch.
    void insert(RecordBatch& batch);
    // Ends the stream and gives out everything still queued; counts what stayed held.
    void finish();

private:
    // Writes out every record Wexlor_GetFrames gives now; returns how many records came.
    uint64_t retrieveAvailable();
    void deliver(const uint8_t* records, uint64_t size);
    void insertEndOfStream();

    WexlorHandle* handle_ = nullptr;
    const uint32_t mode_;
    RecordSink& sink_;
    RunCounts& counts_;
    std::vector<uint8_t> retrieval_;
    bool previousContinued_ = false;
    bool endOfStreamOut_ = false;
};

}  // namespace wexlor_cli
