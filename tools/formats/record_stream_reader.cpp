/*
 * Reads a record stream one record at a time into a batch, checking each header before its length
 * is relied on. Each record's reserved24 is replaced by its arrival number, and a nonzero original
 * goes to the metadata store. Reading ends for good at the end of the input, at an end-of-stream
 * record or at the first damage; offset_ and recordsRead_ supply the position given in messages.
 */
#include "formats/record_stream_reader.h"

#include <array>
#include <cerrno>
#include <cstring>

#include "common/record_fields.h"
#include "common/tool_error.h"
#include "formats/capture_signature.h"
#include "wexlor/wexlor_record.h"

namespace wexlor_cli {
namespace {

// A record larger than this is taken for damage rather than allocated.
constexpr uint64_t kLargestRecordSpan = 16u << 20;

}  // namespace

RecordStreamReader::RecordStreamReader(const std::string& path, FrameMetadataStore& metadata)
    : file_(path), metadata_(metadata) {}

// A count below the one asked for means end of input or a read error; callers tell them apart with
// ferror. offset_ advances only by what was delivered.
uint64_t RecordStreamReader::readBytes(uint8_t* into, uint64_t count) {
    const uint64_t got = std::fread(into, 1, static_cast<std::size_t>(count), file_.stream());
    offset_ += got;
    return got;
}

void RecordStreamReader::skipEndOfStream(uint64_t span, uint64_t recordStart) {
    // The host ends the stream with an end-of-stream record of its own. This one's own bytes
    // are passed over; anything behind them is not read.
    ended_ = true;
    std::array<uint8_t, 4096> skipped{};
    // This record has not been through faultOf, so its span may be shorter than a header; the test
    // keeps the unsigned subtraction from wrapping.
    for (uint64_t left = span > WEXLOR_RECORD_HEADER_SIZE ? span - WEXLOR_RECORD_HEADER_SIZE : 0;
         left != 0;) {
        const uint64_t chunk = left < skipped.size() ? left : skipped.size();
        if (readBytes(skipped.data(), chunk) < chunk) return;
        left -= chunk;
    }
    if (std::fgetc(file_.stream()) != EOF) {
        warning_ = "input '" + file_.name() +
                   "' continues after its end-of-stream record at byte " +
                   std::to_string(recordStart) + "; the rest was ignored";
    }
}

// The order matters: once the span is known to cover the header, the subtraction in the next check
// cannot wrap. A span 10 bytes longer than the header allows a dataLength of at most 10.
std::optional<std::string> RecordStreamReader::faultOf(const WexlorRecordHeader& header) {
    const uint64_t span = WexlorRecord_Span(&header);
    if (span < WEXLOR_RECORD_HEADER_SIZE) {
        return "recordLength " + std::to_string(header.recordLength) +
               " is shorter than the record header";
    }
    if (header.dataLength > span - WEXLOR_RECORD_HEADER_SIZE) {
        return "dataLength " + std::to_string(header.dataLength) +
               " runs past the record's recordLength " + std::to_string(header.recordLength);
    }
    if (span > kLargestRecordSpan) {
        return "a record of " + std::to_string(span) + " bytes is larger than the " +
               std::to_string(kLargestRecordSpan) + " this tool accepts";
    }
    return std::nullopt;
}

bool RecordStreamReader::appendNext(RecordBatch& batch) {
    if (ended_ || damage_) return false;
    const uint64_t recordStart = offset_;
    // Setting damage_ also makes every later call return false at once, since the stream position
    // can no longer be trusted to be a record boundary.
    auto stop = [&](const std::string& why) {
        damage_ = "input '" + file_.name() + "' stopped after record " +
                  std::to_string(recordsRead_) + " at byte " + std::to_string(recordStart) + ": " +
                  why;
        return false;
    };
    auto readFailure = [&](const char* shortInput) {
        return std::ferror(file_.stream()) != 0
                   ? std::string("read error (") + std::strerror(errno) + ")"
                   : std::string(shortInput);
    };
    std::array<uint8_t, WEXLOR_RECORD_HEADER_SIZE> headerBytes{};
    const uint64_t got = readBytes(headerBytes.data(), headerBytes.size());
    if (got == 0 && std::ferror(file_.stream()) == 0) {
        ended_ = true;
        return false;
    }
    // Tested before the short-header check, so that even a tiny capture is reported as the wrong
    // kind of input rather than as a damaged stream.
    if (recordsRead_ == 0 && got >= 4 && startsLikeCapture(headerBytes.data())) {
        throw ToolError(kExitInput, "input '" + file_.name() +
                                        "' is a pcap or pcapng capture, not a record stream");
    }
    if (got < headerBytes.size()) {
        return stop(readFailure("the stream ends inside a record header"));
    }
    const WexlorRecordHeader header = WexlorRecord_ReadHeader(headerBytes.data());
    const uint64_t span = WexlorRecord_Span(&header);
    if (WexlorRecord_IsEndOfStream(&header)) {
        skipEndOfStream(span, recordStart);
        return false;
    }
    if (const std::optional<std::string> why = faultOf(header)) return stop(*why);
    // Space is taken only after faultOf has limited the span, so a corrupt length cannot cause a
    // huge allocation.
    uint8_t* record = batch.extend(span);
    std::memcpy(record, headerBytes.data(), headerBytes.size());
    const uint64_t rest = span - WEXLOR_RECORD_HEADER_SIZE;
    if (readBytes(record + WEXLOR_RECORD_HEADER_SIZE, rest) < rest) {
        // The record is only partly filled; dropping it leaves just complete records in the batch.
        batch.dropLast();
        return stop(readFailure("the stream ends inside a record"));
    }
    // Saved before setArrival overwrites the field. If the fourth record carries 7, then 7 is kept
    // under arrival number 3; a zero is not stored.
    if (arrivalOf(header) != 0) metadata_.keepReserved24(recordsRead_, arrivalOf(header));
    WexlorRecordHeader tagged = header;
    setArrival(tagged, recordsRead_);
    WexlorRecord_WriteHeader(record, &tagged);
    noteTimestamp(header.timestamp);
    // Raised last, so that until here it is this record's zero-based arrival number and, in a
    // damage message, the count of complete records before it.
    ++recordsRead_;
    return true;
}

}  // namespace wexlor_cli
