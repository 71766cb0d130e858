#include "library_session.h"

#include <array>
#include <string>

#include "record_header_copy.h"
#include "tool_error.h"
#include "wexlor/wexlor_record.h"

namespace wexlor_cli {
namespace {

// The retrieval buffer holds many records a call; it grows for a record larger than itself.
constexpr std::size_t kRetrievalBytes = 1 << 20;
// The probe that tells refused records apart holds one batch at most before it is emptied.
constexpr uint64_t kProbeHighWatermark = uint64_t{1} << 30;

[[noreturn]] void libraryFailure(const char* function, WexlorStatus status) {
    throw ToolError(kExitLibrary,
                    std::string(function) + " failed with status " + std::to_string(status));
}

}  // namespace

Handle::Handle(uint64_t low, uint64_t high, uint32_t mode) {
    const WexlorStatus status = Wexlor_CreateHandle(&handle_, low, high, mode);
    if (status == WEXLOR_INVALID_ARGUMENT) {
        throw ToolError(kExitLibrary, "the library could not allocate a handle");
    }
    if (status != WEXLOR_OK) {
        handle_ = nullptr;
        throw ToolError(kExitUsage, "the library rejects mode " + std::to_string(mode) +
                                        " with watermarks " + std::to_string(low) + "/" +
                                        std::to_string(high) + " (status " +
                                        std::to_string(status) + ")");
    }
}

Handle::~Handle() {
    if (handle_ != nullptr) Wexlor_DestroyHandle(&handle_);
}

LibrarySession::LibrarySession(const SessionSettings& settings, std::vector<RecordEvents*> keepers,
                               std::vector<RecordEvents*> listeners)
    : mode_(settings.mode),
      handle_(settings.lowWatermark, settings.highWatermark, settings.mode),
      keepers_(std::move(keepers)),
      listeners_(std::move(listeners)),
      retrieval_(kRetrievalBytes) {}

void LibrarySession::insert(RecordBatch& batch) {
    offsets_.clear();
    uint64_t offset = 0;
    for (std::size_t record = 0; record < batch.recordCount(); ++record) {
        const uint64_t span = batch.span(record);
        if (span > retrieval_.size()) retrieval_.resize(static_cast<std::size_t>(span));
        offsets_.push_back(offset);
        if (!keepers_.empty()) {
            const uint8_t* bytes = batch.data() + offset;
            const WexlorRecordHeader header = copyHeaderFrom(bytes);
            for (RecordEvents* keeper : keepers_) {
                keeper->offered(bytes, header, batch.position(record));
            }
        }
        offset += span;
    }
    offered_ += batch.recordCount();
    std::size_t next = 0;  // the first record not yet accepted or refused
    bool stalled = false;
    while (next < batch.recordCount()) {
        uint8_t endOfStream = 0;
        uint64_t consumed = 0;
        const WexlorStatus status =
            Wexlor_InsertFrames(handle_.get(), batch.data() + offsets_[next],
                                batch.size() - offsets_[next], &endOfStream, &consumed);
        if (status == WEXLOR_OK) break;
        // Records the tool makes never run past their buffer and their lengths agree, so only
        // mode 1 refuses any: UDP frames without a SOME/IP message.
        const bool mayRefuse = mode_ == WEXLOR_MODE_SOMEIP_TP;
        if (status == WEXLOR_INVALID_RECORD && mayRefuse) {
            // No queue was full: everything else was accepted.
            noteRefusals(batch, next, batch.recordCount(), refusalsOf(batch, next));
            break;
        }
        if (status != WEXLOR_QUEUE_FULL) libraryFailure("Wexlor_InsertFrames", status);
        const std::vector<bool> refused =
            mayRefuse ? refusalsOf(batch, next) : std::vector<bool>(batch.recordCount());
        const std::size_t resume = acceptedUpTo(batch, next, consumed, refused);
        noteRefusals(batch, next, resume, refused);
        next = resume;
        const uint64_t retrieved = retrieveAvailable();
        noteProgress(consumed != 0 || retrieved != 0, stalled);
    }
    batch.clear();
    retrieveAvailable();
}

std::vector<bool> LibrarySession::refusalsOf(const RecordBatch& batch, std::size_t from) {
    // The library refuses a record for what the record holds alone, so a handle of the same
    // mode refuses the same records; given one at a time, each answer names its record.
    Handle probe(1, kProbeHighWatermark, mode_);
    std::vector<bool> refused(batch.recordCount());
    for (std::size_t record = from; record < batch.recordCount(); ++record) {
        uint8_t endOfStream = 0;
        uint64_t consumed = 0;
        const WexlorStatus status =
            Wexlor_InsertFrames(probe.get(), batch.data() + offsets_[record], batch.span(record),
                                &endOfStream, &consumed);
        if (status == WEXLOR_INVALID_RECORD) {
            refused[record] = true;
        } else if (status != WEXLOR_OK) {
            libraryFailure("Wexlor_InsertFrames", status);
        }
    }
    return refused;
}

std::size_t LibrarySession::acceptedUpTo(const RecordBatch& batch, std::size_t next,
                                         uint64_t consumed,
                                         const std::vector<bool>& refused) const {
    // The records accepted are those of a prefix of the rest of the batch that were not refused;
    // the others are offered again once records have been taken out. A refused record after the
    // last accepted one may not have been looked at, so it is offered again too.
    uint64_t accepted = 0;
    std::size_t resume = next;
    for (std::size_t record = next; record < batch.recordCount() && accepted < consumed; ++record) {
        if (refused[record]) continue;
        accepted += batch.span(record);
        resume = record + 1;
    }
    if (accepted != consumed) libraryFailure("Wexlor_InsertFrames", WEXLOR_QUEUE_FULL);
    return resume;
}

void LibrarySession::noteRefusals(const RecordBatch& batch, std::size_t from, std::size_t to,
                                  const std::vector<bool>& refused) {
    for (std::size_t record = from; record < to; ++record) {
        if (!refused[record]) continue;
        ++refused_;
        const uint64_t arrival =
            WexlorRecord_ReadHeader(batch.data() + offsets_[record]).reserved24;
        for (RecordEvents* keeper : keepers_) keeper->refused(arrival);
    }
}

void LibrarySession::noteProgress(bool progressed, bool& stalled) {
    // Nothing went in and nothing came out: the queue cannot be full then, so the library ran
    // out of memory. One more try after the retrieval, then give up.
    if (progressed) {
        stalled = false;
        return;
    }
    if (stalled) {
        throw ToolError(kExitLibrary,
                        "the library accepts no more records and has none to give out (status 6); "
                        "it may have run out of memory");
    }
    stalled = true;
}

uint64_t LibrarySession::retrieveAvailable() {
    uint64_t records = 0;
    while (!endOfStreamOut_) {
        uint64_t written = 0;
        const WexlorStatus status =
            Wexlor_GetFrames(handle_.get(), retrieval_.data(), retrieval_.size(), 0, &written);
        if (status == WEXLOR_BELOW_LOW_WATERMARK) break;
        if (status != WEXLOR_OK) libraryFailure("Wexlor_GetFrames", status);
        if (written == 0) break;  // nothing more may leave before more records arrive
        deliver(retrieval_.data(), written);
        ++records;
    }
    return records;
}

void LibrarySession::deliver(const uint8_t* records, uint64_t size) {
    uint64_t at = 0;
    while (at < size) {
        const bool headerFits = size - at >= WEXLOR_RECORD_HEADER_SIZE;
        const WexlorRecordHeader header =
            headerFits ? copyHeaderFrom(records + at) : WexlorRecordHeader{};
        const uint64_t span = WexlorRecord_Span(&header);
        if (!headerFits || span < WEXLOR_RECORD_HEADER_SIZE || span > size - at) {
            throw ToolError(kExitLibrary, "Wexlor_GetFrames wrote a record whose span " +
                                              std::to_string(span) + " does not fit its output");
        }
        if (WexlorRecord_IsEndOfStream(&header)) {
            endOfStreamOut_ = true;
        } else {
            for (RecordEvents* listener : listeners_) listener->released(records + at, header);
        }
        at += span;
    }
}

void LibrarySession::insertEndOfStream() {
    std::array<uint8_t, WEXLOR_END_OF_STREAM_OUTPUT_SIZE> record{};
    WexlorRecordHeader header{};
    header.recordLength = WEXLOR_END_OF_STREAM_OUTPUT_SIZE - WEXLOR_RECORD_LENGTH_OFFSET;
    header.recordType = WEXLOR_END_OF_STREAM_TYPE;
    WexlorRecord_WriteHeader(record.data(), &header);
    for (int attempt = 0;; ++attempt) {
        uint8_t endOfStream = 0;
        uint64_t consumed = 0;
        const WexlorStatus status = Wexlor_InsertFrames(handle_.get(), record.data(), record.size(),
                                                        &endOfStream, &consumed);
        if (status == WEXLOR_OK && endOfStream != 0) return;
        if (status != WEXLOR_QUEUE_FULL || (retrieveAvailable() == 0 && attempt > 0)) {
            libraryFailure("Wexlor_InsertFrames", status);
        }
    }
}

uint64_t LibrarySession::finish() {
    // The counters start again with the next stream; these are this stream's.
    WexlorStatistics statistics{};
    const WexlorStatus status = Wexlor_GetStatistics(handle_.get(), &statistics);
    if (status != WEXLOR_OK) libraryFailure("Wexlor_GetStatistics", status);
    insertEndOfStream();
    while (!endOfStreamOut_) {
        if (retrieveAvailable() == 0 && !endOfStreamOut_) {
            throw ToolError(kExitLibrary,
                            "the library ended the stream without giving out its end-of-stream "
                            "record");
        }
    }
    return statistics.collatedFrames;
}

}  // namespace wexlor_cli
