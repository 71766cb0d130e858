// Collation on captures that are out of order and lossy, through the C interface: a reused key
// after a lost piece, a late SOME/IP-TP segment, groups that never complete, and overlapping
// pieces. What a host sees is which records come out, and in what order; pieces of groups that
// were given up never do.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builders/ip.h"
#include "builders/record.h"
#include "builders/someip.h"
#include "support/handle.h"
#include "support/test_allocator.h"
#include "wexlor/wexlor.h"

namespace wexlor::test {
namespace {

using namespace builders;

// The fragments of a datagram with Identification 0x0101 to one destination: a UDP header and
// `size` bytes whose pattern starts at `content`, in fragments of 400 payload bytes.
std::vector<Bytes> datagram(std::size_t size = 912, uint8_t content = 0) {
    Ipv4Spec ip;
    ip.identification = 0x0101;
    return ipv4Fragments(udpDatagram(patternBytes(size, content)), 400, ip);
}

// A fragment of the datagram with Identification 0x0909 carrying `length` bytes at `offset`.
Bytes piece(uint32_t offset, std::size_t length, bool more) {
    Ipv4Spec ip;
    ip.identification = 0x0909;
    return ipv4Fragment(patternBytes(length, static_cast<uint8_t>(offset)), offset, more, ip);
}

// The first fragment of a datagram of its own, which never completes.
Bytes loneFragment(uint32_t n) {
    Ipv4Spec ip;
    ip.identification = static_cast<uint16_t>(n);
    ip.source = {10, static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8),
                 static_cast<uint8_t>(n)};
    ip.moreFragments = true;
    return ipv4Fragment(patternBytes(64), 0, true, ip);
}

// The three segments of an 80-byte message of Session ID `session`.
std::vector<Bytes> message(uint16_t session) {
    std::vector<Bytes> frames;
    for (SomeIpSpec s : tpSegments(patternBytes(80, static_cast<uint8_t>(session)), 32)) {
        s.sessionId = session;
        frames.push_back(ipv4UdpFrame(someIpMessage(s)));
    }
    return frames;
}

struct Scenario {
    const char* name;
    uint32_t mode;
    uint64_t high;
    std::vector<Bytes> frames;     // inserted one per call, frame i under timestamp i + 1
    std::vector<uint64_t> output;  // timestamps of the records that come out, in order
};

std::vector<Scenario> scenarios() {
    const std::vector<Bytes> a = datagram();
    const std::vector<Bytes> b = datagram(912, 0x40);  // other bytes, same size
    const std::vector<Bytes> c = datagram(500, 0x40);  // other bytes, other size
    const std::vector<Bytes> m1 = message(1);
    const std::vector<Bytes> m2 = message(2);
    const std::vector<Bytes> m3 = message(3);
    constexpr uint32_t kMode3 = WEXLOR_MODE_IPV4_FRAGMENTS;
    constexpr uint32_t kMode1 = WEXLOR_MODE_SOMEIP_TP;
    return {
        // A's middle fragment is lost; the sender wraps its Identification and sends B whole.
        {"reused Identification after a lost middle fragment, same size",
         kMode3,
         1000,
         {a[0], a[2], b[0], b[1], b[2]},
         {3, 4, 5}},
        {"reused Identification after a lost middle fragment, other size",
         kMode3,
         1000,
         {a[0], a[2], c[0], c[1]},
         {3, 4}},
        {"other bytes at a later offset", kMode3, 1000, {a[0], a[1], b[1], b[2], b[0]}, {5, 3, 4}},
        {"identical repeat: the later copy comes out",
         kMode3,
         1000,
         {a[0], a[1], a[1], a[2]},
         {1, 3, 4}},
        {"late segment across sessions",
         kMode1,
         1000,
         {m1[0], m1[1], m2[0], m1[2], m2[1], m2[2], m3[0], m3[1], m3[2]},
         {1, 2, 4, 3, 5, 6, 7, 8, 9}},
        // A's newest piece is record 2; the fragment that would complete it is record 2 + 4.
        {"completed at exactly the high watermark",
         kMode3,
         4,
         {a[0], a[2], loneFragment(1), loneFragment(2), loneFragment(3), a[1]},
         {1, 6, 2}},
        {"one record past the high watermark: expired",
         kMode3,
         4,
         {a[0], a[2], loneFragment(1), loneFragment(2), loneFragment(3), loneFragment(4), a[1]},
         {}},
        // Bytes 24 to 31 are never sent, though the lengths add up to the datagram's 40.
        {"overlaps that leave a hole",
         kMode3,
         1000,
         {piece(0, 16, true), piece(8, 16, true), piece(32, 8, false)},
         {}},
        {"overlaps that cover",
         kMode3,
         1000,
         {piece(16, 16, true), piece(32, 8, false), piece(0, 24, true)},
         {3, 1, 2}},
    };
}

TEST(LossyTraffic, Scenarios) {
    for (const Scenario& s : scenarios()) {
        SCOPED_TRACE(s.name);
        Handle h(1, s.high, s.mode);
        for (std::size_t i = 0; i < s.frames.size(); ++i) {
            ASSERT_EQ(h.insert(frameRecordOf(i + 1, s.frames[i])).status, WEXLOR_OK);
        }
        EXPECT_EQ(h.statistics().collatedFrames, s.frames.size());
        EXPECT_EQ(h.insert(endOfStreamRecord()).endOfStream, 1);
        GetResult out = h.get();
        ASSERT_EQ(out.status, WEXLOR_OK);
        ASSERT_FALSE(out.records.empty());
        out.records.pop_back();
        EXPECT_EQ(timestampsOf(out.records), s.output);
    }
}

// First fragments of ever new datagrams, none of which completes: what the handle holds stays
// what the high watermark allows, however long the stream runs.
TEST(LossyTraffic, HeapStaysFlatOnALongLossyStream) {
    constexpr uint64_t kHigh = 2000;
    Handle h(1, kHigh, WEXLOR_MODE_IPV4_FRAGMENTS);
    uint32_t sent = 0;
    auto send = [&](uint32_t count) {
        while (count != 0) {
            Bytes buffer;
            for (int i = 0; i < 1000 && count != 0; ++i, --count, ++sent) {
                append(buffer, frameRecordOf(sent, loneFragment(sent)));
            }
            ASSERT_EQ(h.insert(buffer).status, WEXLOR_OK);
        }
    };
    send(20 * kHigh);
    const std::size_t heldAfterN = heapBytesInUse();
    send(7 * 20 * kHigh);
    const std::size_t heldAfter8N = heapBytesInUse();
    EXPECT_EQ(h.statistics().collatedFrames, 8 * 20 * kHigh);
    // Some 350 bytes for each open group (its record and its slot): about 0.7 MB here. The arena
    // may take up to twice its records plus its evacuation slack of 1 MiB before it compacts.
    EXPECT_LT(heldAfter8N, heldAfterN + (std::size_t{1} << 20));
}

}  // namespace
}  // namespace wexlor::test
