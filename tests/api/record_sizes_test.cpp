// Records of every size through the C interface, in the order that makes the handle place a record
// where an earlier one was just retrieved: tiny ones, ones around each size the handle's storage
// grows in steps of (4 to 64 KiB), jumbo frames and records larger than 64 KiB. Each comes out
// byte for byte as it went in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builders/ethernet.h"
#include "builders/record.h"
#include "support/handle.h"
#include "support/output_records.h"
#include "wexlor/wexlor.h"

namespace wexlor::test {
namespace {

using namespace builders;

constexpr uint32_t kModes[] = {WEXLOR_MODE_SOMEIP_TP, WEXLOR_MODE_TIME_ORDER,
                               WEXLOR_MODE_IPV4_FRAGMENTS, WEXLOR_MODE_TIME_ORDER_COMPAT};

// A record whose header and frame take `stored` bytes (at least 62), with patterned frame bytes
// so that any misplaced byte shows.
Bytes recordStoring(uint64_t timestamp, std::size_t stored, uint8_t first) {
    Bytes frame = ethernetFrame(0x88B5, builders::patternBytes(stored - 48 - 14, first));
    return builders::frameRecordOf(timestamp, frame);
}

void expectSame(const OutputRecord& out, const Bytes& in, const std::string& what) {
    ASSERT_EQ(out.span, in.size()) << what;
    EXPECT_EQ(out.frame, Bytes(in.begin() + WEXLOR_RECORD_HEADER_SIZE, in.end())) << what;
}

// Stored sizes that place a record just below, at and just above each step, jumbo frames
// (9,000 to 9,018 frame bytes) and records larger than the largest step.
std::vector<std::size_t> sizeClasses() {
    std::vector<std::size_t> sizes = {64, 112, 1566};
    for (std::size_t step = 4096; step <= 65536; step *= 2) {
        for (const std::size_t near : {step - 9, step - 8, step - 1, step, step + 1, step + 8}) {
            sizes.push_back(near);
        }
    }
    for (std::size_t frame = 9000; frame <= 9018; frame += 6) sizes.push_back(48 + frame);
    for (const std::size_t large : {70000, 131072 + 48, 200001}) sizes.push_back(large);
    return sizes;
}

// The case the handle first met a record too large for a just-emptied place: a 64-byte frame
// that stays, a 4,000-byte one retrieved, then a 9,000-byte one.
TEST(RecordSizes, LargerRecordAfterTheOnlyRecordOfItsPlaceWasRetrieved) {
    for (const uint32_t mode : kModes) {
        SCOPED_TRACE(mode);
        Handle h(1, 1000, mode);
        const Bytes stays = recordStoring(1000, 48 + 64, 1);
        const Bytes first = recordStoring(1, 48 + 4000, 2);
        const Bytes jumbo = recordStoring(2, 48 + 9000, 3);
        ASSERT_EQ(h.insert(concat({stays, first})).status, WEXLOR_OK);
        GetResult g = h.get(1 << 20, true);
        ASSERT_EQ(g.records.size(), 1u);
        expectSame(g.records[0], first, "first");
        ASSERT_EQ(h.insert(jumbo).status, WEXLOR_OK);
        ASSERT_EQ(h.insert(concat({recordStoring(3, 48 + 60, 4), endOfStreamRecord()})).status,
                  WEXLOR_OK);
        g = h.get();
        ASSERT_EQ(g.records.size(), 4u);
        expectSame(g.records[0], jumbo, "jumbo");
        expectSame(g.records[2], stays, "stays");
    }
}

// For each step s of 8 to 64 KiB: records that make the handle's newest place one of s bytes are
// retrieved, all but one old record, so that place is empty; then a record of every size class
// goes in, followed by a few more of mixed sizes, and all come out as they went in.
TEST(RecordSizes, EverySizeAfterAnEmptiedPlaceOfEveryStep) {
    const std::vector<std::size_t> sizes = sizeClasses();
    for (const uint32_t mode : kModes) {
        for (int steps = 1; steps <= 4; ++steps) {
            for (const std::size_t size : sizes) {
                const std::string what = "mode " + std::to_string(mode) + ", " +
                                         std::to_string(steps) + " steps, size " +
                                         std::to_string(size);
                SCOPED_TRACE(what);
                Handle h(1, 1000, mode);
                const Bytes stays = recordStoring(UINT32_MAX, 112, 9);
                Bytes input = stays;
                // Each record fills more than what is left of the place before it: 4 KiB, then
                // 8 KiB and so on.
                for (int i = 1; i <= steps; ++i) {
                    append(input,
                           recordStoring(static_cast<uint64_t>(i), std::size_t{4096} << (i - 1),
                                         static_cast<uint8_t>(i)));
                }
                ASSERT_EQ(h.insert(input).status, WEXLOR_OK);
                ASSERT_EQ(h.get().records.size(), static_cast<std::size_t>(steps));

                const std::vector<Bytes> next = {
                    recordStoring(100, size, 0x40), recordStoring(101, 9048, 0x41),
                    recordStoring(102, 112, 0x42), recordStoring(103, 65536, 0x43)};
                for (const Bytes& r : next) ASSERT_EQ(h.insert(r).status, WEXLOR_OK);
                ASSERT_EQ(h.insert(endOfStreamRecord()).status, WEXLOR_OK);
                const GetResult g = h.get(1 << 20);
                ASSERT_EQ(g.records.size(), next.size() + 2);
                for (std::size_t i = 0; i < next.size(); ++i) {
                    expectSame(g.records[i], next[i], "record " + std::to_string(i));
                }
                expectSame(g.records[next.size()], stays, "the record that stayed");
            }
        }
    }
}

}  // namespace
}  // namespace wexlor::test
