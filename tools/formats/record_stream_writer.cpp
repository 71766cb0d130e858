#include "formats/record_stream_writer.h"

#include <array>

#include "common/record_fields.h"
#include "wexlor/wexlor_record.h"

namespace wexlor_cli {

void RecordStreamWriter::pad(uint64_t count) {
    static const std::array<uint8_t, 4096> zeros{};
    while (count != 0) {
        const uint64_t chunk = count < zeros.size() ? count : zeros.size();
        put(zeros.data(), static_cast<std::size_t>(chunk));
        count -= chunk;
    }
}

bool RecordStreamWriter::write(const uint8_t* record, const WexlorRecordHeader& header) {
    const uint64_t span = WexlorRecord_Span(&header);
    if (WexlorRecord_IsEndOfStream(&header)) {
        // The header and 8 zero bytes, as the library writes it.
        const uint64_t whole = WEXLOR_END_OF_STREAM_OUTPUT_SIZE;
        const uint64_t written = span < whole ? span : whole;
        put(record, static_cast<std::size_t>(written));
        pad(span - written);
        return true;
    }
    WexlorRecordHeader restored = header;
    if (fromCapture_) {
        setInterface(restored, 0);
        setLinkTag(restored, 0);
        setArrival(restored, 0);
    } else {
        setArrival(restored, metadata_.takeReserved24(arrivalOf(header)));
    }
    std::array<uint8_t, WEXLOR_RECORD_HEADER_SIZE> headerBytes{};
    WexlorRecord_WriteHeader(headerBytes.data(), &restored);
    put(headerBytes.data(), headerBytes.size());
    // The frame bytes and, as zeros, the rest of the record's span, which the library skips.
    put(record + WEXLOR_RECORD_HEADER_SIZE, header.dataLength);
    pad(span - WEXLOR_RECORD_HEADER_SIZE - header.dataLength);
    ++counts_.framesOut;
    return true;
}

}  // namespace wexlor_cli
