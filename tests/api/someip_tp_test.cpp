// Mode 1 through the C interface: SOME/IP-TP segments over IPv4 UDP are held back until their
// message is complete and then come out together; every other frame is queued as it came, and
// a UDP frame without any SOME/IP message is refused.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "builders/ip.h"
#include "builders/record.h"
#include "builders/someip.h"
#include "support/handle.h"
#include "support/output_records.h"
#include "wexlor/wexlor.h"

namespace wexlor::test {
namespace {

using namespace builders;

// Drops the record header, so that what was inserted can be compared with the frame bytes of an
// OutputRecord. The record must be at least WEXLOR_RECORD_HEADER_SIZE bytes long, or the first
// iterator would lie past the end.
Bytes frameOf(const Bytes& record) {
    return Bytes(record.begin() + WEXLOR_RECORD_HEADER_SIZE, record.end());
}

// The three segments of an 80-byte message: offsets 0, 32 and 64, Length 44, 44 and 28.
std::vector<SomeIpSpec> threeSegments(uint16_t session = 1,
                                      SomeIpSpec base = tpSegment(0, false, {})) {
    base.sessionId = session;
    return tpSegments(patternBytes(80), 32, base);
}

// Ends the stream and takes everything queued, the end-of-stream record left out.
std::vector<OutputRecord> takeAll(Handle& h) {
    // Ending the stream also discards unfinished messages and restarts collatedFrames, as
    // ResetDiscardsUnfinishedMessages checks, so a test has to read its statistics before it calls
    // this.
    EXPECT_EQ(h.insert(endOfStreamRecord()).status, WEXLOR_OK);
    std::vector<OutputRecord> records = h.get().records;
    EXPECT_FALSE(records.empty());
    // EXPECT_FALSE records a failure and carries on, so the guard is needed: pop_back on an empty
    // vector is undefined.
    if (!records.empty()) records.pop_back();
    return records;
}

// Timestamps and flags are left out, so a comparison through this checks content and order; tests
// that care about the headers look at them separately.
std::vector<Bytes> framesOf(const std::vector<OutputRecord>& records) {
    std::vector<Bytes> frames;
    for (const OutputRecord& r : records) frames.push_back(r.frame);
    return frames;
}

// Each order of arrival must give the same six output records. The group is placed by the offset-0
// segment's timestamp, 500, and inside it the offset decides, so 300 and 700 do not move their
// segments.
TEST(SomeIpTp, SegmentsInAnyOrderLeaveTogetherInOffsetOrder) {
    const std::vector<SomeIpSpec> pieces = threeSegments();
    // By offset. The offset-0 segment's timestamp lies between the others', and it carries a
    // flag bit of its own that must come through.
    const Bytes segments[3] = {someIpRecord(500, pieces[0], {}, 0x10), someIpRecord(300, pieces[1]),
                               someIpRecord(700, pieces[2])};
    const std::vector<std::vector<int>> orders = {{0, 1, 2}, {2, 1, 0}, {1, 2, 0}, {2, 0, 1}};
    for (const std::vector<int>& order : orders) {
        SCOPED_TRACE(::testing::PrintToString(order));
        Handle h(1, 100, WEXLOR_MODE_SOMEIP_TP);
        // Plain messages just before and after T, and one with T itself queued earlier.
        const Bytes before = someIpRecord(499, SomeIpSpec{});
        const Bytes sameTime = someIpRecord(500, SomeIpSpec{});
        const Bytes after = someIpRecord(501, SomeIpSpec{});
        // Inserted out of time order, so that 499, 500, 501 in the output shows sorting. sameTime
        // is queued before the group can be, and with an equal timestamp it has to come out first.
        ASSERT_EQ(h.insert(concat({after, sameTime, before})).status, WEXLOR_OK);

        uint64_t collatedBytes = 0;
        for (size_t n = 0; n < order.size(); ++n) {
            const Bytes& segment = segments[order[n]];
            const InsertResult r = h.insert(segment);
            EXPECT_EQ(r.status, WEXLOR_OK);
            EXPECT_EQ(r.consumed, segment.size());
            collatedBytes += segment.size();
            const WexlorStatistics s = h.statistics();
            EXPECT_EQ(s.collatedFrames, n + 1);
            EXPECT_EQ(s.collatedBytes, collatedBytes);
            // The three plain records are queued from the start. The segments join them together
            // when the last one arrives, so the count jumps from 3 to 6 and is never 4 or 5.
            EXPECT_EQ(s.queuedFrames, n + 1 < order.size() ? 3u : 6u);
            // before.size() stands for each of the three plain records, which hold the same
            // default message and so are equally long. Segment bytes count as collated at once,
            // but as queued only on completion.
            EXPECT_EQ(s.queuedBytes,
                      3 * before.size() + (n + 1 < order.size() ? 0 : collatedBytes));
        }

        const std::vector<OutputRecord> out = takeAll(h);
        EXPECT_EQ(framesOf(out),
                  (std::vector<Bytes>{frameOf(before), frameOf(sameTime), frameOf(segments[0]),
                                      frameOf(segments[1]), frameOf(segments[2]), frameOf(after)}));
        ASSERT_EQ(out.size(), 6u);
        EXPECT_EQ(timestampsOf(out), (std::vector<uint64_t>{499, 500, 500, 300, 700, 501}))
            << "each segment keeps its own timestamp";
        // The offset-0 segment keeps the flag bits it was inserted with; the two behind it carry
        // the continuation flag, which tells a reader that they belong to the record before them.
        EXPECT_EQ(out[2].header.recordFlags, 0x10u);
        EXPECT_EQ(out[3].header.recordFlags, uint32_t{WEXLOR_CONTINUATION_FLAG});
        EXPECT_EQ(out[4].header.recordFlags, uint32_t{WEXLOR_CONTINUATION_FLAG});
    }
}

// A segment at offset 0 with no more to follow is a whole message, so a single insert both
// collates and queues it. As the first of its group it gets no continuation flag, and its flags
// stay 0x3.
TEST(SomeIpTp, OneSegmentMessageLeavesAtOnceUnchanged) {
    Handle h(1, 100, WEXLOR_MODE_SOMEIP_TP);
    const Bytes segment = someIpRecord(42, tpSegment(0, false, patternBytes(20)), {}, 0x3);
    ASSERT_EQ(h.insert(segment).status, WEXLOR_OK);
    const WexlorStatistics s = h.statistics();
    EXPECT_EQ(s.collatedFrames, 1u);
    EXPECT_EQ(s.queuedFrames, 1u);
    const std::vector<OutputRecord> out = takeAll(h);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].frame, frameOf(segment));
    EXPECT_EQ(out[0].header.timestamp, 42u);
    EXPECT_EQ(out[0].header.recordFlags, 0x3u);
}

// The offsets carry this test: session 5 leaves 0 and 32 behind, and session 6 first brings 0 and
// 64. If the old piece at 32 were still held, it could fill the gap and three frames would be
// queued too early.
TEST(SomeIpTp, NewSessionDiscardsTheUnfinishedMessage) {
    Handle h(1, 100, WEXLOR_MODE_SOMEIP_TP);
    const std::vector<SomeIpSpec> old = threeSegments(5);
    const std::vector<SomeIpSpec> next = threeSegments(6);
    ASSERT_EQ(h.insert(concat({someIpRecord(1, old[0]), someIpRecord(2, old[1])})).status,
              WEXLOR_OK);
    const std::vector<Bytes> fresh = {someIpRecord(3, next[0]), someIpRecord(4, next[2]),
                                      someIpRecord(5, next[1])};
    ASSERT_EQ(h.insert(concat({fresh[0], fresh[1]})).status, WEXLOR_OK);
    EXPECT_EQ(h.statistics().queuedFrames, 0u) << "no old piece may complete the new message";
    ASSERT_EQ(h.insert(fresh[2]).status, WEXLOR_OK);
    // Two old segments and three new ones: a segment that was discarded stays in this count.
    EXPECT_EQ(h.statistics().collatedFrames, 5u);
    // fresh is in order of arrival, offsets 0, 64 and 32, so offset order is fresh[0], fresh[2],
    // fresh[1]. The two frames of the old session must not turn up at the end of the stream
    // either.
    EXPECT_EQ(framesOf(takeAll(h)),
              (std::vector<Bytes>{frameOf(fresh[0]), frameOf(fresh[2]), frameOf(fresh[1])}));
}

TEST(SomeIpTp, KeyIsServiceMethodClientDestinationAndSender) {
    struct Case {
        const char* name;
        std::function<void(SomeIpSpec&, Ipv4Spec&)> vary;
        bool separate;
    };
    // The flag at the end says whether the changed field makes b a message of its own. a and b
    // have the same session IDs in every case, so the session cannot be what tells them apart.
    const Case cases[] = {
        {"two destinations", [](SomeIpSpec&, Ipv4Spec& ip) { ip.destination[3] = 9; }, true},
        {"two clients", [](SomeIpSpec& s, Ipv4Spec&) { s.clientId = 0x0100; }, true},
        {"interface version", [](SomeIpSpec& s, Ipv4Spec&) { s.interfaceVersion = 2; }, false},
        {"message type", [](SomeIpSpec& s, Ipv4Spec&) { s.messageType = 0x20; }, false},
        {"source address",
         [](SomeIpSpec&, Ipv4Spec& ip) {
             ip.source = {203, 0, 113, 7};
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Handle h(1, 100, WEXLOR_MODE_SOMEIP_TP);
        const std::vector<SomeIpSpec> a = threeSegments();
        std::vector<SomeIpSpec> b = a;
        Ipv4Spec ip;
        // One ip serves all three segments. The changes to it are plain assignments, so repeating
        // them does no harm, and the records are built after the last one.
        for (SomeIpSpec& s : b) c.vary(s, ip);
        std::vector<Bytes> ra, rb;
        for (size_t i = 0; i < 3; ++i) {
            ra.push_back(someIpRecord(10 + i, a[i]));
            rb.push_back(someIpRecord(20 + i, b[i], ip));
        }
        if (c.separate) {
            // Interleaved, each message completes on its own, and each group stays together.
            ASSERT_EQ(h.insert(concat({ra[0], rb[0], rb[1], ra[1], rb[2]})).status, WEXLOR_OK);
            // b is complete with rb[2] while a still lacks its piece at offset 64, so three frames
            // are queued and not six.
            EXPECT_EQ(h.statistics().queuedFrames, 3u);
            ASSERT_EQ(h.insert(ra[2]).status, WEXLOR_OK);
            // b was completed first, yet a comes out first, because its offset-0 segment has
            // timestamp 10 against 20 for b.
            EXPECT_EQ(framesOf(takeAll(h)),
                      (std::vector<Bytes>{frameOf(ra[0]), frameOf(ra[1]), frameOf(ra[2]),
                                          frameOf(rb[0]), frameOf(rb[1]), frameOf(rb[2])}));
        } else {
            // Segments that differ only there belong to one message.
            ASSERT_EQ(h.insert(concat({ra[0], rb[1], rb[2]})).status, WEXLOR_OK);
            // ra[0] supplies offset 0 and b's records supply 32 and 64. Kept apart, neither
            // message would be complete, so getting three frames shows that they were joined.
            EXPECT_EQ(framesOf(takeAll(h)),
                      (std::vector<Bytes>{frameOf(ra[0]), frameOf(rb[1]), frameOf(rb[2])}));
        }
    }
}

// Every case holds a whole message in one segment, so finding it behind the extra headers shows
// directly as one collated frame, with no second record needed.
TEST(SomeIpTp, SegmentsBehindTagsAndAuthenticationHeadersAreCollated) {
    const Bytes message = someIpMessage(tpSegment(0, false, patternBytes(8)));
    Ipv4Spec ah;
    ah.protocol = kProtocolAuthHeader;
    EthernetSpec tagged;
    tagged.tagging = Tagging::kVlan;
    EthernetSpec padded;
    padded.padToMinimum = true;
    padded.fcs = true;
    struct Case {
        const char* name;
        Bytes record;
    };
    // The payload length of 2 given to authHeader makes a header of 2 x 4 + 8 = 16 bytes, which
    // the search for the UDP header has to step over.
    const Case cases[] = {
        {"802.1Q tag", frameRecordOf(1, ipv4UdpFrame(message, {}, {}, tagged))},
        {"802.1ad tags", frameRecordOf(1, ipv4UdpFrame(message, {}, {}, {Tagging::kServiceVlan}))},
        {"authentication header",
         frameRecordOf(
             1, encapsulate(kEtherTypeIpv4Value,
                            ipv4Packet(ah, authHeader(kProtocolUdp, 2, udpDatagram(message)))))},
        {"fill bytes and FCS", frameRecordOf(1, ipv4UdpFrame(message, {}, {}, padded), true)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Handle h(1, 100, WEXLOR_MODE_SOMEIP_TP);
        ASSERT_EQ(h.insert(c.record).status, WEXLOR_OK);
        EXPECT_EQ(h.statistics().collatedFrames, 1u);
        // The frame must come out byte for byte, with its tags, authentication header or FCS: they
        // are looked past to find the segment, not removed.
        EXPECT_EQ(framesOf(takeAll(h)), (std::vector<Bytes>{frameOf(c.record)}));
    }
}

// A record between two plain SOME/IP records: whether it is collated, queued or refused, and
// that the records around it are handled either way.
TEST(SomeIpTp, OtherFramesAreQueuedOrRefused) {
    enum Fate { kQueued, kRefused };
    SomeIpSpec badVersion = tpSegment(0, false, patternBytes(8));
    badVersion.protocolVersion = 2;
    SomeIpSpec tooLong = tpSegment(0, false, patternBytes(8));
    // The true Length is 20: the 8 header bytes behind the Length field, 4 bytes of TP header and
    // 8 of payload. 40 therefore claims 20 bytes more than the UDP payload holds.
    tooLong.length = 40;
    const Bytes segment = someIpMessage(tpSegment(0, false, patternBytes(8)));
    UdpSpec udpLength8;
    // The UDP header's own 8 bytes and nothing more, so the datagram has no payload.
    udpLength8.length = 8;
    UdpSpec claimsMore;
    // The segment is 16 + 4 + 8 = 28 bytes long, so this gives 40 where 36 would be true, 4 bytes
    // past the end of the frame.
    claimsMore.length = static_cast<uint16_t>(8 + segment.size() + 4);
    Ipv4Spec tcp;
    tcp.protocol = kProtocolTcp;
    // An IPv4 header that names UDP and ends the frame with half a UDP header behind it.
    Bytes halfUdp = ipv4UdpFrame({});
    halfUdp.resize(halfUdp.size() - 4);

    struct Case {
        const char* name;
        Bytes record;
        Fate fate;
    };
    // Timestamp 5 puts each record between its neighbours at 4 and 6. The payload of 15 bytes is
    // one short of a SOME/IP header, the longest that cannot hold a message.
    const Case cases[] = {
        {"ARP", frameRecordOf(5, encapsulate(kEtherTypeArpValue, arpRequest())), kQueued},
        {"TCP carrying a segment",
         frameRecordOf(5, encapsulate(kEtherTypeIpv4Value, ipv4Packet(tcp, tcpSegment(segment)))),
         kQueued},
        {"IPv4 without a whole UDP header", frameRecordOf(5, halfUdp), kQueued},
        {"segment with Protocol Version 2", someIpRecord(5, badVersion), kQueued},
        {"segment running past the UDP payload", someIpRecord(5, tooLong), kQueued},
        {"UDP Length past the frame's end", frameRecordOf(5, ipv4UdpFrame(segment, {}, claimsMore)),
         kQueued},
        {"segment over IPv6", someIpIpv6Record(5, tpSegment(0, false, patternBytes(8))), kQueued},
        {"plain message, then a segment",
         frameRecordOf(5, ipv4UdpFrame(concat({someIpMessage(SomeIpSpec{}), segment}))), kQueued},
        // A later fragment of a UDP datagram has no UDP header: its bytes would read as a UDP
        // Length of 0, but the frame must not be refused for that.
        {"later fragment of a UDP datagram",
         frameRecordOf(5, ipv4Fragment(Bytes(24, 0), 1480, false)), kQueued},
        {"first fragment of a UDP datagram",
         frameRecordOf(5, ipv4Fragment(udpDatagram(segment, claimsMore), 0, true)), kQueued},
        {"UDP Length 8", frameRecordOf(5, ipv4UdpFrame({}, {}, udpLength8)), kRefused},
        {"UDP payload of 15 bytes", frameRecordOf(5, ipv4UdpFrame(Bytes(15, 0xFF))), kRefused},
        {"UDP Length 8 over IPv6",
         frameRecordOf(5, encapsulate(kEtherTypeIpv6Value, ipv6Packet({}, udpDatagram({})))),
         kRefused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Handle h(1, 100, WEXLOR_MODE_SOMEIP_TP);
        const Bytes first = someIpRecord(4, SomeIpSpec{});
        const Bytes last = someIpRecord(6, SomeIpSpec{});
        // All three records go in as one buffer, so a refused record in the middle must not keep
        // the one behind it from being read.
        const InsertResult r = h.insert(concat({first, c.record, last}));
        const WexlorStatistics s = h.statistics();
        // A refused record still counts as received.
        EXPECT_EQ(s.receivedFrames, 3u);
        EXPECT_EQ(s.collatedFrames, 0u);
        if (c.fate == kQueued) {
            EXPECT_EQ(r.status, WEXLOR_OK);
            EXPECT_EQ(r.consumed, first.size() + c.record.size() + last.size());
            EXPECT_EQ(s.queuedBytes, r.consumed);
            const std::vector<OutputRecord> out = takeAll(h);
            EXPECT_EQ(framesOf(out),
                      (std::vector<Bytes>{frameOf(first), frameOf(c.record), frameOf(last)}));
            ASSERT_EQ(out.size(), 3u);
            // A frame queued on its own must not look like the continuation of the record before
            // it.
            EXPECT_EQ(out[1].header.recordFlags, 0u);
        } else {
            EXPECT_EQ(r.status, WEXLOR_INVALID_RECORD);
            // consumed leaves out the refused record's bytes, so here it is a sum and not a
            // position in the buffer: last was taken although it lies behind the refused record.
            EXPECT_EQ(r.consumed, first.size() + last.size());
            EXPECT_EQ(framesOf(takeAll(h)), (std::vector<Bytes>{frameOf(first), frameOf(last)}));
        }
    }
}

TEST(SomeIpTp, SegmentsAreNotCollatedInOtherModes) {
    for (uint32_t mode :
         {WEXLOR_MODE_TIME_ORDER, WEXLOR_MODE_IPV4_FRAGMENTS, WEXLOR_MODE_TIME_ORDER_COMPAT}) {
        SCOPED_TRACE(mode);
        Handle h(1, 100, mode);
        const std::vector<SomeIpSpec> pieces = threeSegments();
        // Offsets 64 and 0 without 32 are no whole message, so mode SOMEIP_TP would hold both
        // back; in these modes both come out. The later timestamp goes in first, so that 1, 3
        // shows the sorting.
        const Bytes buffer = concat({someIpRecord(3, pieces[2]), someIpRecord(1, pieces[0])});
        ASSERT_EQ(h.insert(buffer).status, WEXLOR_OK);
        EXPECT_EQ(h.statistics().collatedFrames, 0u);
        EXPECT_EQ(timestampsOf(takeAll(h)), (std::vector<uint64_t>{1, 3}));
    }
}

TEST(SomeIpTp, ResetDiscardsUnfinishedMessages) {
    const std::vector<SomeIpSpec> pieces = threeSegments();
    // Both ways have to leave the same state behind. The records that takeAll returns are ignored
    // here, but its own expectations still run.
    const std::vector<std::pair<const char*, std::function<void(Handle&)>>> resets = {
        {"Wexlor_FlushBuffers",
         [](Handle& h) { EXPECT_EQ(Wexlor_FlushBuffers(h.raw()), WEXLOR_OK); }},
        {"end of stream", [](Handle& h) { takeAll(h); }},
    };
    for (const auto& [name, reset] : resets) {
        SCOPED_TRACE(name);
        Handle h(1, 100, WEXLOR_MODE_SOMEIP_TP);
        ASSERT_EQ(h.insert(someIpRecord(1, pieces[0])).status, WEXLOR_OK);
        EXPECT_EQ(h.statistics().collatedFrames, 1u);
        reset(h);
        // Offsets 32 and 64 are just what pieces[0] lacked. Had it survived the reset, this insert
        // would complete the message and queue three frames.
        const Bytes rest = concat({someIpRecord(2, pieces[1]), someIpRecord(3, pieces[2])});
        ASSERT_EQ(h.insert(rest).status, WEXLOR_OK);
        const WexlorStatistics s = h.statistics();
        EXPECT_EQ(s.collatedFrames, 2u) << "counted afresh since the reset";
        EXPECT_EQ(s.queuedFrames, 0u) << "the offset-0 piece went with the reset";
        // Unlike collatedFrames, this count runs on across the reset: one record before it and two
        // after. The end-of-stream record is not included.
        EXPECT_EQ(s.receivedFrames, 3u);
    }
}

}  // namespace
}  // namespace wexlor::test
