#include "library_session.h"

#include <array>
#include <string>

#include "record_format.h"
#include "tool_error.h"

namespace wexlor_cli {
namespace {

// A batch this large amortises the calls; the library copies every record anyway. Larger
// batches measured slower (1 MiB took about half as long again as 128 KiB for small frames), as
// the batch and what the library makes of it no longer stay in the cache together.
constexpr uint64_t kBatchBytes = 128 * 1024;
// The retrieval buffer holds many records a call; it grows for a record larger than itself.
constexpr std::size_t kRetrievalBytes = 1 << 20;

[[noreturn]] void libraryFailure(const char* function, WexlorStatus status) {
    throw ToolError(kExitLibrary,
                    std::string(function) + " failed with status " + std::to_string(status));
}

}  // namespace

LibrarySession::LibrarySession(const SessionSettings& settings, RecordSink& sink,
                               RunCounts& counts)
    : mode_(settings.mode), sink_(sink), counts_(counts), retrieval_(kRetrievalBytes) {
    const WexlorStatus status = Wexlor_CreateHandle(&handle_, settings.lowWatermark,
                                                    settings.highWatermark, settings.mode);
    if (status == kInvalidArgument) {
        throw ToolError(kExitLibrary, "the library could not allocate a handle");
    }
    if (status != kOk) {
        throw ToolError(kExitUsage, "the library rejects mode " + std::to_string(settings.mode) +
                                        " with watermarks " +
                                        std::to_string(settings.lowWatermark) + "/" +
                                        std::to_string(settings.highWatermark) + " (status " +
                                        std::to_string(status) + ")");
    }
}

LibrarySession::~LibrarySession() {
    if (handle_ != nullptr) Wexlor_DestroyHandle(&handle_);
}

bool LibrarySession::batchFull(const RecordBatch& batch) const {
    // In mode 1 the library may refuse single records (status 9) in the middle of a buffer and
    // reports only the sum of the bytes it accepted, which does not say which records those
    // were. One record per call keeps every refusal attributable and every retry exact.
    if (mode_ == kModeSomeIpTp) return batch.recordCount() >= 1;
    return batch.size() >= kBatchBytes;
}

void LibrarySession::insert(RecordBatch& batch) {
    for (std::size_t record = 0; record < batch.recordCount(); ++record) {
        if (batch.span(record) > retrieval_.size()) {
            retrieval_.resize(static_cast<std::size_t>(batch.span(record)));
        }
    }
    counts_.framesIn += batch.recordCount();

    std::size_t next = 0;  // the first record not yet accepted or refused
    uint64_t offset = 0;   // where it begins in the batch
    bool stalled = false;
    while (next < batch.recordCount()) {
        uint8_t endOfStream = 0;
        uint64_t consumed = 0;
        const WexlorStatus status = Wexlor_InsertFrames(handle_, batch.data() + offset,
                                                        batch.size() - offset, &endOfStream,
                                                        &consumed);
        if (status == kOk) {
            next = batch.recordCount();
        } else if (status == kInvalidRecord && mode_ == kModeSomeIpTp &&
                   batch.recordCount() - next == 1 && consumed == 0) {
            // Only mode 1 refuses well-formed records: a UDP frame without a SOME/IP message.
            ++counts_.refusedWithoutSomeIp;
            next = batch.recordCount();
        } else if (status == kQueueFull) {
            // The records accepted form a prefix of the rest of the batch (no record of it was
            // refused with 9: see batchFull); the others are offered again once records have
            // been taken out.
            uint64_t accepted = 0;
            while (next < batch.recordCount() && accepted + batch.span(next) <= consumed) {
                accepted += batch.span(next);
                ++next;
            }
            if (accepted != consumed) libraryFailure("Wexlor_InsertFrames", status);
            offset += consumed;
            const uint64_t retrieved = retrieveAvailable();
            if (consumed == 0 && retrieved == 0) {
                // Nothing went in and nothing came out: the queue cannot be full then, so the
                // library ran out of memory. One more try after the retrieval, then give up.
                if (stalled) {
                    throw ToolError(kExitLibrary,
                                    "the library accepts no more records and has none to give "
                                    "out (status 6); it may have run out of memory");
                }
                stalled = true;
            } else {
                stalled = false;
            }
        } else {
            libraryFailure("Wexlor_InsertFrames", status);
        }
    }
    batch.clear();
    retrieveAvailable();
}

uint64_t LibrarySession::retrieveAvailable() {
    uint64_t records = 0;
    while (!endOfStreamOut_) {
        uint64_t written = 0;
        const WexlorStatus status =
            Wexlor_GetFrames(handle_, retrieval_.data(), retrieval_.size(), 0, &written);
        if (status == kBelowLowWatermark) break;
        if (status != kOk) libraryFailure("Wexlor_GetFrames", status);
        if (written == 0) break;  // nothing more may leave before more records arrive
        const uint64_t before = counts_.framesOut;
        deliver(retrieval_.data(), written);
        records += counts_.framesOut - before + (endOfStreamOut_ ? 1 : 0);
    }
    return records;
}

void LibrarySession::deliver(const uint8_t* records, uint64_t size) {
    uint64_t at = 0;
    while (at < size) {
        const bool headerFits = size - at >= kRecordHeaderSize;
        const WexlorRecordHeader header =
            headerFits ? decodeRecordHeader(records + at) : WexlorRecordHeader{};
        const uint64_t span = recordSpan(header);
        if (!headerFits || span < kRecordHeaderSize || span > size - at) {
            throw ToolError(kExitLibrary, "Wexlor_GetFrames wrote a record whose span " +
                                              std::to_string(span) + " does not fit its output");
        }
        sink_.write(records + at, header);
        if (isEndOfStream(header)) {
            endOfStreamOut_ = true;
        } else {
            ++counts_.framesOut;
            const bool continued = (header.recordFlags & kContinuationFlag) != 0;
            if (continued && !previousContinued_) {
                ++counts_.groupsCollated;
                counts_.framesInGroups += 2;  // the group's first piece and this one
            } else if (continued) {
                ++counts_.framesInGroups;
            }
            previousContinued_ = continued;
        }
        at += span;
    }
}

void LibrarySession::insertEndOfStream() {
    std::array<uint8_t, kEndOfStreamOutputSize> record{};
    WexlorRecordHeader header{};
    header.recordLength = kEndOfStreamOutputSize - kRecordLengthOffset;
    header.recordType = kEndOfStreamType;
    encodeRecordHeader(header, record.data());
    for (int attempt = 0;; ++attempt) {
        uint8_t endOfStream = 0;
        uint64_t consumed = 0;
        const WexlorStatus status =
            Wexlor_InsertFrames(handle_, record.data(), record.size(), &endOfStream, &consumed);
        if (status == kOk && endOfStream != 0) return;
        if (status != kQueueFull || (retrieveAvailable() == 0 && attempt > 0)) {
            libraryFailure("Wexlor_InsertFrames", status);
        }
    }
}

void LibrarySession::finish() {
    insertEndOfStream();
    while (!endOfStreamOut_) {
        if (retrieveAvailable() == 0 && !endOfStreamOut_) {
            throw ToolError(kExitLibrary,
                            "the library ended the stream without giving out its end-of-stream "
                            "record");
        }
    }
    WexlorStatistics statistics{};
    const WexlorStatus status = Wexlor_GetStatistics(handle_, &statistics);
    if (status != kOk) libraryFailure("Wexlor_GetStatistics", status);
    counts_.collatedFrames = statistics.collatedFrames;
    const uint64_t accepted = counts_.framesIn - counts_.refusedWithoutSomeIp;
    counts_.framesHeld = accepted > counts_.framesOut ? accepted - counts_.framesOut : 0;
}

}  // namespace wexlor_cli
