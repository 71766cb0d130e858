#include "library_session.h"

#include <array>
#include <string>

#include "record_format.h"
#include "tool_error.h"

namespace wexlor_cli {
namespace {

// The retrieval buffer holds many records a call; it grows for a record larger than itself.
constexpr std::size_t kRetrievalBytes = 1 << 20;

[[noreturn]] void libraryFailure(const char* function, WexlorStatus status) {
    throw ToolError(kExitLibrary,
                    std::string(function) + " failed with status " + std::to_string(status));
}

}  // namespace

LibrarySession::LibrarySession(const SessionSettings& settings, RecordSink& sink, RunCounts& counts,
                               UnreleasedFrames* unreleased, std::vector<uint64_t>* outputOrder)
    : mode_(settings.mode),
      sink_(sink),
      counts_(counts),
      unreleased_(unreleased),
      outputOrder_(outputOrder),
      retrieval_(kRetrievalBytes),
      groups_(settings.mode) {
    const WexlorStatus status =
        Wexlor_CreateHandle(&handle_, settings.lowWatermark, settings.highWatermark, settings.mode);
    if (status == WEXLOR_INVALID_ARGUMENT) {
        throw ToolError(kExitLibrary, "the library could not allocate a handle");
    }
    if (status != WEXLOR_OK) {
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

void LibrarySession::insert(RecordBatch& batch) {
    for (std::size_t record = 0; record < batch.recordCount(); ++record) {
        if (batch.span(record) > retrieval_.size()) {
            retrieval_.resize(static_cast<std::size_t>(batch.span(record)));
        }
    }
    counts_.framesIn += batch.recordCount();
    if (unreleased_ != nullptr) {
        insertEach(batch);
    } else {
        insertWhole(batch);
    }
    batch.clear();
    retrieveAvailable();
}

void LibrarySession::insertWhole(RecordBatch& batch) {
    // Without a collator the library refuses none of the records this tool makes: they never
    // run past their buffer and their lengths agree. A status 9 is therefore a failure.
    std::size_t next = 0;  // the first record not yet accepted
    uint64_t offset = 0;   // where it begins in the batch
    bool stalled = false;
    while (next < batch.recordCount()) {
        uint8_t endOfStream = 0;
        uint64_t consumed = 0;
        const WexlorStatus status = Wexlor_InsertFrames(
            handle_, batch.data() + offset, batch.size() - offset, &endOfStream, &consumed);
        if (status == WEXLOR_OK) return;
        if (status != WEXLOR_QUEUE_FULL) libraryFailure("Wexlor_InsertFrames", status);
        // The records accepted form a prefix of the rest of the batch; the others are offered
        // again once records have been taken out.
        uint64_t accepted = 0;
        while (next < batch.recordCount() && accepted + batch.span(next) <= consumed) {
            accepted += batch.span(next);
            ++next;
        }
        if (accepted != consumed) libraryFailure("Wexlor_InsertFrames", status);
        offset += consumed;
        const uint64_t retrieved = retrieveAvailable();
        noteProgress(consumed != 0 || retrieved != 0, stalled);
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

uint64_t LibrarySession::collatedSoFar() {
    WexlorStatistics statistics{};
    const WexlorStatus status = Wexlor_GetStatistics(handle_, &statistics);
    if (status != WEXLOR_OK) libraryFailure("Wexlor_GetStatistics", status);
    return statistics.collatedFrames;
}

void LibrarySession::insertEach(RecordBatch& batch) {
    // In modes 1 and 3 every record goes in by a call of its own. The library may refuse a
    // single record in the middle of a buffer (status 9, mode 1) and then reports only the sum
    // of the bytes it accepted, which does not say which records those were; and the
    // statistics tell after each call whether the record went into a collator, which is what
    // the tool needs to know to keep it should it never come out.
    uint64_t offset = 0;
    for (std::size_t record = 0; record < batch.recordCount(); ++record) {
        const uint8_t* bytes = batch.data() + offset;
        const uint64_t span = batch.span(record);
        offset += span;
        for (bool stalled = false;;) {
            uint8_t endOfStream = 0;
            uint64_t consumed = 0;
            const WexlorStatus status =
                Wexlor_InsertFrames(handle_, bytes, span, &endOfStream, &consumed);
            if (status == WEXLOR_OK) {
                const uint64_t collated = collatedSoFar();
                if (collated != collated_) {
                    collated_ = collated;
                    unreleased_->noteCollated(bytes, span);
                }
                break;
            }
            if (status == WEXLOR_INVALID_RECORD && mode_ == WEXLOR_MODE_SOMEIP_TP &&
                consumed == 0) {
                // Only mode 1 refuses well-formed records: a UDP frame without a SOME/IP
                // message.
                ++counts_.refusedWithoutSomeIp;
                unreleased_->noteRefused(bytes, span);
                break;
            }
            if (status != WEXLOR_QUEUE_FULL || consumed != 0)
                libraryFailure("Wexlor_InsertFrames", status);
            noteProgress(retrieveAvailable() != 0, stalled);
        }
    }
}

uint64_t LibrarySession::retrieveAvailable() {
    uint64_t records = 0;
    while (!endOfStreamOut_) {
        uint64_t written = 0;
        const WexlorStatus status =
            Wexlor_GetFrames(handle_, retrieval_.data(), retrieval_.size(), 0, &written);
        if (status == WEXLOR_BELOW_LOW_WATERMARK) break;
        if (status != WEXLOR_OK) libraryFailure("Wexlor_GetFrames", status);
        if (written == 0) break;  // nothing more may leave before more records arrive
        const uint64_t before = counts_.framesReleased;
        deliver(retrieval_.data(), written);
        records += counts_.framesReleased - before + (endOfStreamOut_ ? 1 : 0);
    }
    return records;
}

void LibrarySession::deliver(const uint8_t* records, uint64_t size) {
    uint64_t at = 0;
    while (at < size) {
        const bool headerFits = size - at >= WEXLOR_RECORD_HEADER_SIZE;
        const WexlorRecordHeader header =
            headerFits ? decodeRecordHeader(records + at) : WexlorRecordHeader{};
        const uint64_t span = recordSpan(header);
        if (!headerFits || span < WEXLOR_RECORD_HEADER_SIZE || span > size - at) {
            throw ToolError(kExitLibrary, "Wexlor_GetFrames wrote a record whose span " +
                                              std::to_string(span) + " does not fit its output");
        }
        if (isEndOfStream(header)) {
            sink_.write(records + at, header);
            endOfStreamOut_ = true;
        } else {
            ++counts_.framesReleased;
            const bool continued = (header.recordFlags & WEXLOR_CONTINUATION_FLAG) != 0;
            const bool collated =
                unreleased_ != nullptr && unreleased_->noteReleased(header.reserved24);
            groups_.add(records + at + WEXLOR_RECORD_HEADER_SIZE, header.dataLength, continued,
                        collated, counts_);
            if (sink_.write(records + at, header) && outputOrder_ != nullptr) {
                outputOrder_->push_back(header.reserved24 << 1 | (continued ? 1 : 0));
            }
        }
        at += span;
    }
}

void LibrarySession::insertEndOfStream() {
    std::array<uint8_t, WEXLOR_END_OF_STREAM_OUTPUT_SIZE> record{};
    WexlorRecordHeader header{};
    header.recordLength = WEXLOR_END_OF_STREAM_OUTPUT_SIZE - WEXLOR_RECORD_LENGTH_OFFSET;
    header.recordType = WEXLOR_END_OF_STREAM_TYPE;
    encodeRecordHeader(header, record.data());
    for (int attempt = 0;; ++attempt) {
        uint8_t endOfStream = 0;
        uint64_t consumed = 0;
        const WexlorStatus status =
            Wexlor_InsertFrames(handle_, record.data(), record.size(), &endOfStream, &consumed);
        if (status == WEXLOR_OK && endOfStream != 0) return;
        if (status != WEXLOR_QUEUE_FULL || (retrieveAvailable() == 0 && attempt > 0)) {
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
    if (status != WEXLOR_OK) libraryFailure("Wexlor_GetStatistics", status);
    // The counter starts again after an end of stream; the figure before it is the stream's.
    counts_.collatedFrames =
        statistics.collatedFrames > collated_ ? statistics.collatedFrames : collated_;
}

}  // namespace wexlor_cli
