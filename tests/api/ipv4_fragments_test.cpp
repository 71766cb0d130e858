// Mode 3 through the C interface: which records the collation step takes, how a completed
// datagram leaves (together, in offset order, under its first fragment's timestamp, marked), the
// counters, repeats, reuse of an Identification, the reset, and short frames.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "builders/ip.h"
#include "builders/record.h"
#include "support/handle.h"
#include "support/output_records.h"
#include "wexlor/wexlor.h"

namespace wexlor::test {
namespace {

using namespace builders;

constexpr uint64_t kLow = 1;
constexpr uint64_t kHigh = 1000;

// The fragments of a datagram of a UDP header and 912 bytes: offsets 0, 400 and 800.
std::vector<Bytes> datagram(uint16_t identification, Ipv4Address destination = {198, 51, 100, 2},
                            const EthernetSpec& ethernet = {}) {
    Ipv4Spec ip;
    ip.identification = identification;
    ip.destination = destination;
    const Bytes payload =
        udpDatagram(patternBytes(912, static_cast<uint8_t>(identification + destination[3])));
    return ipv4Fragments(payload, 400, ip, ethernet);
}

// A record that is not IP, told apart by the tag in its first payload byte.
Bytes plainRecord(uint64_t timestamp, uint8_t tag) { return frameRecord(timestamp, 60, tag); }

// Everything queued, once the stream has ended.
std::vector<OutputRecord> drain(Handle& h) {
    EXPECT_EQ(h.insert(endOfStreamRecord()).endOfStream, 1);
    GetResult r = h.get();
    EXPECT_EQ(r.status, WEXLOR_OK);
    EXPECT_FALSE(r.records.empty());
    if (!r.records.empty()) r.records.pop_back();  // the end-of-stream record
    return r.records;
}

// The IPv4 fragment offset of an untagged output frame, or -1 for a frame that is not IPv4.
long offsetOf(const OutputRecord& r) {
    if (r.frame.size() < 34 || r.frame[12] != 0x08 || r.frame[13] != 0x00) return -1;
    return ((r.frame[20] & 0x1F) << 8 | r.frame[21]) * 8;
}

TEST(Ipv4Fragments, StepTakesUdpFragmentsWithoutDfAndQueuesEverythingElse) {
    const Bytes udp = udpDatagram(patternBytes(40));
    auto fragmentSpec = [](bool df, uint8_t protocol = kProtocolUdp) {
        Ipv4Spec ip;
        ip.moreFragments = true;
        ip.dontFragment = df;
        ip.protocol = protocol;
        return ip;
    };
    Ipv4Spec ah = fragmentSpec(false, kProtocolAuthHeader);
    Ipv4Spec ihl4 = fragmentSpec(false);
    ihl4.ihl = 4;
    Ipv4Spec ihl15 = fragmentSpec(false);
    ihl15.ihl = 15;
    Ipv4Spec last;
    last.fragmentOffset = 1480;
    Ipv4Spec dfOnly;
    dfOnly.dontFragment = true;
    const Bytes fragment = ipv4UdpFrame(patternBytes(40), fragmentSpec(false));
    auto cut = [](const Bytes& frame, std::size_t size) {
        return Bytes(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(size));
    };

    struct Case {
        const char* name;
        Bytes frame;
        bool hasFcs;
        bool taken;
    };
    const Case cases[] = {
        {"first fragment", fragment, false, true},
        {"last fragment", ipv4UdpFrame({}, last), false, true},
        {"fragment with FCS",
         ipv4UdpFrame({}, fragmentSpec(false), {}, {Tagging::kNone, 1, 2, false, true}), true,
         true},
        {"fragment behind 802.1Q", ipv4UdpFrame({}, fragmentSpec(false), {}, {Tagging::kVlan}),
         false, true},
        {"fragment behind 802.1ad",
         ipv4UdpFrame({}, fragmentSpec(false), {}, {Tagging::kServiceVlan}), false, true},
        {"first fragment of UDP behind an AH",
         encapsulate(0x0800, ipv4Packet(ah, authHeader(17, 4, udp))), false, false},
        {"fragment with DF", ipv4UdpFrame({}, fragmentSpec(true)), false, false},
        {"TCP fragment",
         encapsulate(0x0800, ipv4Packet(fragmentSpec(false, kProtocolTcp), tcpSegment({}))), false,
         false},
        {"fragment of TCP behind an AH",
         encapsulate(0x0800, ipv4Packet(ah, authHeader(6, 4, tcpSegment({})))), false, false},
        {"unfragmented UDP", ipv4UdpFrame(patternBytes(40)), false, false},
        {"unfragmented UDP with DF", ipv4UdpFrame({}, dfOnly), false, false},
        {"IPv6 UDP", encapsulate(0x86DD, ipv6Packet({}, udp)), false, false},
        {"ARP", encapsulate(0x0806, arpRequest()), false, false},
        {"fragment cut inside its IPv4 header", cut(fragment, 14 + 19), false, false},
        {"fragment whose header reaches into the FCS",
         encapsulate(0x0800, cut(ipv4Packet(fragmentSpec(false), udp), 18),
                     {Tagging::kNone, 1, 2, false, true}),
         true, false},
        {"fragment with IHL 4", ipv4UdpFrame({}, ihl4), false, false},
        {"fragment with IHL 15 beyond its frame", cut(ipv4UdpFrame({}, ihl15), 14 + 59), false,
         false},
        {"fragment whose AH runs past the frame",
         cut(encapsulate(0x0800, ipv4Packet(ah, authHeader(17, 40, udp))), 14 + 20 + 100), false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes record = frameRecordOf(7, c.frame, c.hasFcs);
        Handle h(kLow, kHigh, WEXLOR_MODE_IPV4_FRAGMENTS);
        const InsertResult r = h.insert(record);
        EXPECT_EQ(r.status, WEXLOR_OK);
        EXPECT_EQ(r.consumed, record.size());
        const WexlorStatistics s = h.statistics();
        EXPECT_EQ(s.receivedFrames, 1u);
        EXPECT_EQ(s.collatedFrames, c.taken ? 1u : 0u);
        EXPECT_EQ(s.collatedBytes, c.taken ? record.size() : 0u);
        EXPECT_EQ(s.queuedFrames, c.taken ? 0u : 1u);
        EXPECT_EQ(s.queuedBytes, c.taken ? 0u : record.size());
    }
    // Only mode 3 collates fragments.
    for (const uint32_t mode : {WEXLOR_MODE_TIME_ORDER, WEXLOR_MODE_TIME_ORDER_COMPAT}) {
        Handle h(kLow, kHigh, mode);
        EXPECT_EQ(h.insert(frameRecordOf(7, fragment)).status, WEXLOR_OK);
        EXPECT_EQ(h.statistics().collatedFrames, 0u) << mode;
        EXPECT_EQ(h.statistics().queuedFrames, 1u) << mode;
    }
}

// An AH is fragmented with the datagram it protects: only the first fragment starts with it,
// and the offsets count its bytes. Such fragments are queued as they come, none held back.
TEST(Ipv4Fragments, FragmentsOfADatagramUnderAnAhAreQueuedAsTheyCome) {
    Ipv4Spec ip;
    ip.protocol = kProtocolAuthHeader;
    const Bytes payload = authHeader(kProtocolUdp, 4, udpDatagram(patternBytes(912, 0x11)));
    const std::vector<Bytes> f = ipv4Fragments(payload, 400, ip);
    ASSERT_EQ(f.size(), 3u);
    Handle h(kLow, kHigh, WEXLOR_MODE_IPV4_FRAGMENTS);
    const Bytes buffer =
        concat({frameRecordOf(30, f[2]), frameRecordOf(10, f[0]), frameRecordOf(20, f[1])});
    EXPECT_EQ(h.insert(buffer).consumed, buffer.size());
    EXPECT_EQ(h.statistics().collatedFrames, 0u);
    EXPECT_EQ(h.statistics().queuedBytes, buffer.size());
    const std::vector<OutputRecord> out = drain(h);
    EXPECT_EQ(timestampsOf(out), (std::vector<uint64_t>{10, 20, 30}));
    for (const OutputRecord& r : out) EXPECT_EQ(r.header.recordFlags, 0u);
}

// The group goes in behind the record already queued with its timestamp and in front of one
// queued earlier with a later timestamp; it carries its records unchanged but for the flag.
TEST(Ipv4Fragments, CompletedDatagramLeavesTogetherUnderItsFirstTimestamp) {
    const std::vector<Bytes> f = datagram(0x0A0A);
    const Bytes records[] = {
        plainRecord(100, 1),                   // queued, same timestamp as the first fragment
        frameRecordOf(150, f[2], false, 0x1),  // last fragment, arrives first
        plainRecord(110, 2),                   // queued, later than the group's timestamp
        frameRecordOf(90, f[1], false, 0x2),
        frameRecordOf(100, f[0], false, 0x8),  // completes the datagram
        plainRecord(120, 3),
    };
    Handle h(kLow, kHigh, WEXLOR_MODE_IPV4_FRAGMENTS);
    uint64_t consumed = 0, queuedBytes = 0, collatedBytes = 0;
    for (std::size_t i = 0; i < std::size(records); ++i) {
        SCOPED_TRACE(i);
        const InsertResult r = h.insert(records[i]);
        EXPECT_EQ(r.status, WEXLOR_OK);
        EXPECT_EQ(r.consumed, records[i].size());
        consumed += r.consumed;
        const bool fragment = i == 1 || i == 3 || i == 4;
        if (fragment) collatedBytes += records[i].size();
        if (!fragment) queuedBytes += records[i].size();
        if (i == 4) queuedBytes += records[1].size() + records[3].size() + records[4].size();
        const WexlorStatistics s = h.statistics();
        EXPECT_EQ(s.collatedBytes, collatedBytes);
        EXPECT_EQ(s.queuedBytes, queuedBytes);
    }
    const WexlorStatistics s = h.statistics();
    EXPECT_EQ(s.receivedFrames, 6u);
    EXPECT_EQ(s.collatedFrames, 3u);
    EXPECT_EQ(s.queuedFrames, 6u);
    EXPECT_EQ(consumed, collatedBytes + 3 * records[0].size());

    const std::vector<OutputRecord> out = drain(h);
    ASSERT_EQ(out.size(), 6u);
    EXPECT_EQ(timestampsOf(out), (std::vector<uint64_t>{100, 100, 90, 150, 110, 120}));
    EXPECT_EQ(tagsOf(out)[0], 1);
    EXPECT_EQ(tagsOf(out)[4], 2);
    const std::size_t input[] = {4, 3, 1};  // the fragments' records, in offset order
    const uint32_t flags[] = {0x8, 0x2 | WEXLOR_CONTINUATION_FLAG, 0x1 | WEXLOR_CONTINUATION_FLAG};
    for (std::size_t i = 0; i < 3; ++i) {
        const OutputRecord& r = out[1 + i];
        EXPECT_EQ(offsetOf(r), static_cast<long>(400 * i));
        EXPECT_EQ(r.header.recordFlags, flags[i]);
        const Bytes& in = records[input[i]];
        EXPECT_EQ(r.frame, Bytes(in.begin() + WEXLOR_RECORD_HEADER_SIZE, in.end()));
    }
}

TEST(Ipv4Fragments, DatagramsAreKeptApartByIdentificationAndDestination) {
    const std::vector<Bytes> a = datagram(0x0B0B);
    const std::vector<Bytes> b = datagram(0x0B0B, {198, 51, 100, 3});  // same id, elsewhere
    const std::vector<Bytes> c = datagram(0x0C0C);                     // same place, other id
    Handle h(kLow, kHigh, WEXLOR_MODE_IPV4_FRAGMENTS);
    // Interleaved; each datagram completes on its own last missing fragment.
    const Bytes buffer =
        concat({frameRecordOf(10, a[0]), frameRecordOf(20, b[1]), frameRecordOf(30, c[2]),
                frameRecordOf(11, a[1]), frameRecordOf(21, b[0]), frameRecordOf(31, c[1]),
                frameRecordOf(22, b[2]), frameRecordOf(5, c[0]), frameRecordOf(12, a[2])});
    EXPECT_EQ(h.insert(buffer).consumed, buffer.size());
    EXPECT_EQ(h.statistics().collatedFrames, 9u);
    const std::vector<OutputRecord> out = drain(h);
    EXPECT_EQ(timestampsOf(out), (std::vector<uint64_t>{5, 31, 30, 10, 11, 12, 21, 20, 22}));
    std::vector<long> offsets;
    for (const OutputRecord& r : out) offsets.push_back(offsetOf(r));
    EXPECT_EQ(offsets, (std::vector<long>{0, 400, 800, 0, 400, 800, 0, 400, 800}));
}

// A repeat replaces the stored fragment and is counted once toward the datagram, so the
// datagram still completes; the repeat counts as a collated record, and only the copy stored
// last leaves.
TEST(Ipv4Fragments, RepeatedFragmentReplacesTheStoredOne) {
    const std::vector<Bytes> f = datagram(0x0D0D);
    const Bytes first = frameRecordOf(10, f[1], false, 0x100);
    const Bytes repeat = frameRecordOf(12, f[1], false, 0x200);
    Handle h(kLow, kHigh, WEXLOR_MODE_IPV4_FRAGMENTS);
    const Bytes buffer = concat({frameRecordOf(10, f[0]), first, repeat, frameRecordOf(13, f[2])});
    EXPECT_EQ(h.insert(buffer).consumed, buffer.size());
    const WexlorStatistics s = h.statistics();
    EXPECT_EQ(s.collatedFrames, 4u);
    EXPECT_EQ(s.collatedBytes, buffer.size());
    EXPECT_EQ(s.queuedFrames, 3u);
    EXPECT_EQ(s.queuedBytes, buffer.size() - first.size());
    const std::vector<OutputRecord> out = drain(h);
    EXPECT_EQ(timestampsOf(out), (std::vector<uint64_t>{10, 12, 13}));
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[1].header.recordFlags, 0x200u | WEXLOR_CONTINUATION_FLAG);
}

TEST(Ipv4Fragments, IdentificationReusedAfterCompletionStartsANewDatagram) {
    const std::vector<Bytes> f = datagram(0x0E0E);
    Handle h(kLow, kHigh, WEXLOR_MODE_IPV4_FRAGMENTS);
    EXPECT_EQ(
        h.insert(concat({frameRecordOf(1, f[0]), frameRecordOf(2, f[1]), frameRecordOf(3, f[2])}))
            .status,
        WEXLOR_OK);
    EXPECT_EQ(h.statistics().queuedFrames, 3u);
    // The same datagram again, last fragment first: it waits for the rest of itself.
    EXPECT_EQ(h.insert(frameRecordOf(9, f[2])).status, WEXLOR_OK);
    EXPECT_EQ(h.statistics().queuedFrames, 3u);
    EXPECT_EQ(h.insert(concat({frameRecordOf(8, f[1]), frameRecordOf(7, f[0])})).status, WEXLOR_OK);
    EXPECT_EQ(h.statistics().queuedFrames, 6u);
    EXPECT_EQ(timestampsOf(drain(h)), (std::vector<uint64_t>{1, 2, 3, 7, 8, 9}));
}

TEST(Ipv4Fragments, IncompleteDatagramIsDiscardedByTheReset) {
    const std::vector<Bytes> f = datagram(0x0F0F);
    for (const bool byFlush : {false, true}) {
        SCOPED_TRACE(byFlush ? "Wexlor_FlushBuffers" : "end of stream");
        Handle h(kLow, kHigh, WEXLOR_MODE_IPV4_FRAGMENTS);
        EXPECT_EQ(
            h.insert(concat({frameRecordOf(1, f[0]), plainRecord(2, 1), frameRecordOf(3, f[1])}))
                .status,
            WEXLOR_OK);
        EXPECT_EQ(h.statistics().collatedFrames, 2u);
        if (byFlush) {
            EXPECT_EQ(Wexlor_FlushBuffers(h.raw()), WEXLOR_OK);
        } else {
            EXPECT_EQ(timestampsOf(drain(h)), (std::vector<uint64_t>{2}));
        }
        // The missing fragment no longer completes anything; the counters started afresh.
        EXPECT_EQ(h.insert(frameRecordOf(4, f[2])).status, WEXLOR_OK);
        const WexlorStatistics s = h.statistics();
        EXPECT_EQ(s.collatedFrames, 1u);
        EXPECT_EQ(s.collatedBytes, frameRecordOf(4, f[2]).size());
        EXPECT_EQ(s.queuedFrames, 0u);
        EXPECT_EQ(s.queuedBytes, 0u);
        EXPECT_EQ(s.receivedFrames, 4u);
    }
}

// Every truncation of a fragment, with and without FCS, in one buffer: all accepted, those that
// still hold a whole IPv4 header are collated, the others come out as they went in.
TEST(Ipv4Fragments, ShortFramesArePassedThroughUnchanged) {
    Ipv4Spec ip;
    ip.moreFragments = true;
    const Bytes full = ipv4UdpFrame(patternBytes(30), ip, {}, {Tagging::kVlan});
    Bytes buffer;
    std::vector<Bytes> passed;
    uint64_t collated = 0;
    for (std::size_t size = 0; size <= full.size(); ++size) {
        for (const bool fcs : {false, true}) {
            const Bytes frame(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(size));
            const Bytes record = frameRecordOf(size, frame, fcs);
            append(buffer, record);
            const std::size_t behindTag = size > 18 ? size - 18 : 0;
            const std::size_t l3 = fcs ? (behindTag > 4 ? behindTag - 4 : 0) : behindTag;
            const bool taken = size >= 18 && l3 >= 20;
            if (taken) ++collated;
            // A fragment whose header fills its layer-3 bytes has an empty payload: its sums
            // agree at 0 and it leaves on its own. All the others are at offset 0 of one
            // datagram, which never completes.
            if (!taken || l3 == 20) passed.push_back(frame);
        }
    }
    Handle h(kLow, kHigh, WEXLOR_MODE_IPV4_FRAGMENTS);
    const InsertResult r = h.insert(buffer);
    EXPECT_EQ(r.status, WEXLOR_OK);
    EXPECT_EQ(r.consumed, buffer.size());
    EXPECT_EQ(h.statistics().collatedFrames, collated);
    std::vector<Bytes> out;
    for (const OutputRecord& o : drain(h)) out.push_back(o.frame);
    EXPECT_EQ(out, passed);
}

}  // namespace
}  // namespace wexlor::test
