#include "record_stream_writer.h"

#include <array>

#include "record_header_copy.h"

#include "wexlor/wexlor_record.h"

namespace wexlor_cli {

bool RecordStreamWriter::write(const uint8_t* record, const WexlorRecordHeader& header) {
    if (WexlorRecord_IsEndOfStream(&header)) {
        writeAsRead(record, header);
        return true;
    }
    WexlorRecordHeader restored = header;
    if (fromCapture_) {
        restored.reserved0 = 0;
        restored.reserved12 = 0;
        restored.reserved24 = 0;
    } else {
        restored.reserved24 = metadata_.reserved24(header.reserved24);
    }
    std::array<uint8_t, WEXLOR_RECORD_HEADER_SIZE> headerBytes{};
    copyHeaderTo(headerBytes.data(), restored);
    output_.write(headerBytes.data(), headerBytes.size());
    // The frame bytes and, as zeros, the rest of the record's span.
    output_.write(record + WEXLOR_RECORD_HEADER_SIZE, header.dataLength);
    static const std::array<uint8_t, 4096> zeros{};
    for (uint64_t left = WexlorRecord_Span(&header) - WEXLOR_RECORD_HEADER_SIZE - header.dataLength;
         left != 0;) {
        const uint64_t chunk = left < zeros.size() ? left : zeros.size();
        output_.write(zeros.data(), static_cast<std::size_t>(chunk));
        left -= chunk;
    }
    ++counts_.framesOut;
    return true;
}

void RecordStreamWriter::writeAsRead(const uint8_t* record, const WexlorRecordHeader& header) {
    // The library writes the header and the frame bytes (8 zero bytes for an end-of-stream
    // record) and skips the rest of the record's span; those bytes are written as zeros here
    // rather than whatever the retrieval buffer held before.
    const uint64_t span = WexlorRecord_Span(&header);
    const uint64_t body = WexlorRecord_IsEndOfStream(&header) ? 8 : header.dataLength;
    const uint64_t written =
        WEXLOR_RECORD_HEADER_SIZE + body < span ? WEXLOR_RECORD_HEADER_SIZE + body : span;
    output_.write(record, static_cast<std::size_t>(written));
    static const std::array<uint8_t, 4096> zeros{};
    for (uint64_t left = span - written; left != 0;) {
        const uint64_t chunk = left < zeros.size() ? left : zeros.size();
        output_.write(zeros.data(), static_cast<std::size_t>(chunk));
        left -= chunk;
    }
    if (!WexlorRecord_IsEndOfStream(&header)) ++counts_.framesOut;
}

}  // namespace wexlor_cli
