#include "support/output_records.h"

#include <gtest/gtest.h>

#include "wexlor/wexlor_record.h"

namespace wexlor::test {

std::vector<OutputRecord> parseRecords(const uint8_t* data, uint64_t size) {
    std::vector<OutputRecord> records;
    uint64_t at = 0;
    while (at < size) {
        EXPECT_GE(size - at, uint64_t{WEXLOR_RECORD_HEADER_SIZE})
            << "a record header is cut off at " << at;
        if (size - at < WEXLOR_RECORD_HEADER_SIZE) break;
        OutputRecord r;
        const uint8_t* p = data + at;
        r.header = WexlorRecord_ReadHeader(p);
        r.span = WexlorRecord_Span(&r.header);
        EXPECT_LE(r.span, size - at) << "a record runs past the bytes written at " << at;
        if (r.span > size - at) break;
        if (r.header.recordType != WEXLOR_END_OF_STREAM_TYPE) {
            const uint64_t room = r.span >= 48 ? r.span - 48 : 0;
            const uint64_t n = r.header.dataLength < room ? r.header.dataLength : room;
            r.frame.assign(p + 48, p + 48 + n);
        }
        records.push_back(r);
        at += r.span;
    }
    return records;
}

}  // namespace wexlor::test
