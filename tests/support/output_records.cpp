#include "support/output_records.h"

#include <gtest/gtest.h>

#include "wexlor/wexlor_record.h"

namespace wexlor::test {

std::vector<OutputRecord> parseRecords(const uint8_t* data, uint64_t size) {
    std::vector<OutputRecord> records;
    WexlorRecordIterator walk;
    WexlorRecord_Begin(&walk, data, size);
    const uint8_t* p = nullptr;
    OutputRecord r;
    int step;
    while ((step = WexlorRecord_Next(&walk, &p, &r.header)) == WEXLOR_RECORDS_NEXT) {
        r.span = WexlorRecord_Span(&r.header);
        r.frame.clear();
        if (!WexlorRecord_IsEndOfStream(&r.header)) {
            const uint64_t room = r.span - WEXLOR_RECORD_HEADER_SIZE;
            const uint64_t n = r.header.dataLength < room ? r.header.dataLength : room;
            r.frame.assign(p + WEXLOR_RECORD_HEADER_SIZE, p + WEXLOR_RECORD_HEADER_SIZE + n);
        }
        records.push_back(r);
    }
    EXPECT_EQ(step, WEXLOR_RECORDS_END)
        << "the bytes written stop being whole records at " << walk.offset;
    return records;
}

}  // namespace wexlor::test
