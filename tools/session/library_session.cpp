#include "session/library_session.h"

#include <array>
#include <string>

#include "common/tool_error.h"
#include "wexlor/wexlor_record.h"

namespace wexlor_cli {
namespace {

// The retrieval buffer holds many records a call; it grows for a record larger than itself.
constexpr std::size_t kRetrievalBytes = 1 << 20;

// Where a window of records offered from a place in the batch ends: at the first record
// boundary at least `window` bytes on (at least one record), found by walking the headers from
// the furthest boundary seen, so that each record is stepped over about once.
class WindowEnd {
public:
    WindowEnd(const uint8_t* records, uint64_t size) : records_(records), size_(size) {}

    uint64_t after(uint64_t from, uint64_t window) {
        const uint64_t wanted = window < size_ - from ? from + window : size_;
        if (boundary_ < from || boundary_ > wanted) boundary_ = from;
        while (boundary_ == from || boundary_ < wanted) {
            const WexlorRecordHeader header = WexlorRecord_ReadHeader(records_ + boundary_);
            boundary_ += WexlorRecord_Span(&header);
        }
        return boundary_;
    }

private:
    const uint8_t* records_;
    uint64_t size_;
    uint64_t boundary_ = 0;
};

[[noreturn]] void libraryFailure(const char* function, WexlorStatus status) {
    throw ToolError(kExitLibrary,
                    std::string(function) + " failed with status " + std::to_string(status));
}

}  // namespace

Handle::Handle(uint64_t low, uint64_t high, uint32_t mode) {
    const WexlorStatus status =
        Wexlor_CreateHandle(&handle_, low, high, mode | WEXLOR_KEEP_EVERY_FRAME);
    if (status == WEXLOR_OK) return;
    handle_ = nullptr;
    if (status == WEXLOR_INVALID_ARGUMENT) {
        throw ToolError(kExitLibrary, "the library could not allocate a handle");
    }
    if (status == WEXLOR_INVALID_MODE) {
        const std::string options = (mode & WEXLOR_COLLATE_IPV6) != 0
                                        ? "WEXLOR_KEEP_EVERY_FRAME or WEXLOR_COLLATE_IPV6"
                                        : "WEXLOR_KEEP_EVERY_FRAME";
        throw ToolError(kExitLibrary, "the library refuses the creation option " + options +
                                          " (status 2): it is older than its header; wexlor "
                                          "needs libwexlor " +
                                          std::string(WEXLOR_VERSION_STRING) + " or later");
    }
    throw ToolError(kExitUsage, "the library rejects mode " + std::to_string(mode) +
                                    " with watermarks " + std::to_string(low) + "/" +
                                    std::to_string(high) + " (status " + std::to_string(status) +
                                    ")");
}

Handle::~Handle() {
    if (handle_ != nullptr) Wexlor_DestroyHandle(&handle_);
}

LibrarySession::LibrarySession(const SessionSettings& settings, RetrievalConsumer& consumer)
    : handle_(settings.lowWatermark, settings.highWatermark, settings.mode),
      consumer_(consumer),
      retrieval_(kRetrievalBytes) {}

void LibrarySession::insert(RecordBatch& batch) {
    if (batch.largestSpan() > retrieval_.size()) {
        retrieval_.resize(static_cast<std::size_t>(batch.largestSpan()));
    }
    offered_ += batch.recordCount();
    // With WEXLOR_KEEP_EVERY_FRAME the library refuses records of a well-formed buffer only for
    // a full queue, and then every record from the first refused on: *bytesConsumed is the
    // prefix it accepted, and the rest is offered again once records have been taken out.
    // The library looks at the whole of a buffer it is given, so after a full queue the host
    // offers a window of about twice what was accepted, whole records, growing again while
    // the library takes all: small watermarks cost calls, not a look at the batch each time.
    uint64_t offset = 0;
    uint64_t window = batch.size();
    WindowEnd end(batch.data(), batch.size());
    bool stalled = false;
    while (offset < batch.size()) {
        const uint64_t until = end.after(offset, window);
        uint8_t endOfStream = 0;
        uint64_t consumed = 0;
        const WexlorStatus status = Wexlor_InsertFrames(handle_.get(), batch.data() + offset,
                                                        until - offset, &endOfStream, &consumed);
        if (status == WEXLOR_OK) {
            offset = until;
            window *= 2;
            continue;
        }
        // The records the host makes never run past their buffer and their lengths agree.
        if (status != WEXLOR_QUEUE_FULL || consumed > until - offset) {
            libraryFailure("Wexlor_InsertFrames", status);
        }
        offset += consumed;
        window = 2 * consumed;
        const uint64_t retrieved = retrieveAvailable();
        // Nothing went in and nothing came out: the queue cannot be full then, so the library
        // ran out of memory. One more try after the retrieval, then give up.
        if (consumed != 0 || retrieved != 0) {
            stalled = false;
        } else if (stalled) {
            throw ToolError(kExitLibrary,
                            "the library accepts no more records and has none to give out "
                            "(status 6); it may have run out of memory");
        } else {
            stalled = true;
        }
    }
    batch.clear();
    retrieveAvailable();
}

uint64_t LibrarySession::retrieveAvailable() {
    uint64_t calls = 0;
    while (!endOfStreamOut_) {
        uint64_t written = 0;
        const WexlorStatus status =
            Wexlor_GetFrames(handle_.get(), retrieval_.data(), retrieval_.size(), 0, &written);
        if (status == WEXLOR_BELOW_LOW_WATERMARK) break;
        if (status != WEXLOR_OK) libraryFailure("Wexlor_GetFrames", status);
        if (written == 0) break;  // nothing more may leave before more records arrive
        deliver(retrieval_.data(), written);
        ++calls;
    }
    return calls;
}

void LibrarySession::deliver(const uint8_t* records, uint64_t size) {
    if (consumer_.take(records, size)) endOfStreamOut_ = true;
}

void LibrarySession::insertEndOfStream() {
    std::array<uint8_t, WEXLOR_END_OF_STREAM_OUTPUT_SIZE> record{};
    const uint64_t size = WexlorRecord_WriteEndOfStream(record.data());
    for (int attempt = 0;; ++attempt) {
        uint8_t endOfStream = 0;
        uint64_t consumed = 0;
        const WexlorStatus status =
            Wexlor_InsertFrames(handle_.get(), record.data(), size, &endOfStream, &consumed);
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
