// Collation over IPv6 (WEXLOR_COLLATE_IPV6), through the C interface, as a table of streams:
// each stream goes through a handle with the option and one without, and comes out as the case
// says. Mode 3: fragments behind the extension headers that may precede a Fragment header,
// chains that are too long or malformed, atomic fragments, overlaps, repeats, several senders,
// the Payload Length bounding a fragment's payload, and IPv4 and IPv6 datagrams side by side.
// Mode 1: SOME/IP-TP over IPv6 from several senders, segments that are not behind a plain IPv6
// UDP header, and IPv4 and IPv6 messages side by side. Then the verdicts of WEXLOR_KEEP_EVERY_FRAME
// on IPv6 groups, and the option in every mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "builders/ip.h"
#include "builders/record.h"
#include "builders/someip.h"
#include "support/handle.h"
#include "support/output_records.h"
#include "wexlor/wexlor.h"
#include "wexlor/wexlor_record.h"

namespace wexlor::test {
namespace {

using namespace builders;

struct Input {
    uint64_t timestamp;
    Bytes frame;
    bool fcs = false;
};

// What comes out: the inputs, by index, in output order (records of groups that never complete
// do not come out), which of them carry the continuation flag, and collatedFrames.
struct Expected {
    std::vector<int> out;
    std::set<int> continued;
    uint64_t collated = 0;
};

struct Case {
    std::string name;
    uint32_t mode;  // 3 or 1
    std::vector<Input> records;
    Expected with;  // with the option
    // Without it; by default every record in timestamp order, none of them collated.
    std::optional<Expected> without = std::nullopt;
};

// Runs the stream in one buffer, ends it, and checks what comes out against the inputs.
void check(const Case& c, uint32_t options, const Expected& want) {
    Bytes buffer;
    for (const Input& in : c.records) append(buffer, frameRecordOf(in.timestamp, in.frame, in.fcs));
    Handle h(1, 1000, c.mode | options);
    ASSERT_EQ(h.insert(buffer).status, WEXLOR_OK);
    EXPECT_EQ(h.statistics().collatedFrames, want.collated);
    ASSERT_EQ(h.insert(endOfStreamRecord()).endOfStream, 1);
    GetResult r = h.get();
    ASSERT_EQ(r.status, WEXLOR_OK);
    ASSERT_FALSE(r.records.empty());
    r.records.pop_back();  // the end-of-stream record
    ASSERT_EQ(r.records.size(), want.out.size());
    for (std::size_t i = 0; i < want.out.size(); ++i) {
        SCOPED_TRACE("output record " + std::to_string(i));
        const Input& in = c.records[static_cast<std::size_t>(want.out[i])];
        EXPECT_EQ(r.records[i].frame, in.frame);
        EXPECT_EQ(r.records[i].header.timestamp, in.timestamp);
        const bool flagged = (r.records[i].header.recordFlags & WEXLOR_CONTINUATION_FLAG) != 0;
        EXPECT_EQ(flagged, want.continued.count(want.out[i]) == 1);
    }
}

std::vector<int> inTimestampOrder(const std::vector<Input>& records) {
    std::vector<int> order(records.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return records[static_cast<std::size_t>(a)].timestamp <
               records[static_cast<std::size_t>(b)].timestamp;
    });
    return order;
}

Ipv6FragmentSpec fragmentSpec(uint32_t identification, std::vector<Ipv6Extension> chain = {}) {
    Ipv6FragmentSpec fragmentFields;
    fragmentFields.identification = identification;
    fragmentFields.extensions = std::move(chain);
    return fragmentFields;
}

// The IPv6 address ::a.b.c.d, whose low bytes are those of an IPv4 address.
Ipv6Address compatible(const Ipv4Address& ipv4) {
    Ipv6Address address{};
    for (int i = 0; i < 4; ++i) address[static_cast<std::size_t>(12 + i)] = ipv4[i];
    return address;
}

std::vector<Case> fragmentCases() {
    std::vector<Case> list;
    const Bytes datagram = udpDatagram(patternBytes(40, 0x30));  // 48 bytes, 3 fragments of 16

    // Every allowed chain, fragments last first: back to back in offset order under the
    // timestamp of the offset-0 fragment.
    const std::vector<std::pair<std::string, std::vector<Ipv6Extension>>> chains = {
        {"no extension header", {}},
        {"hop-by-hop options", {{kProtocolHopByHopOptions, 0}}},
        {"routing", {{kProtocolRouting, 0}}},
        {"destination options of 24 bytes", {{kProtocolDestinationOptions, 2}}},
        {"hop-by-hop and destination options",
         {{kProtocolHopByHopOptions, 0}, {kProtocolDestinationOptions, 1}}},
        {"destination options and routing",
         {{kProtocolDestinationOptions, 0}, {kProtocolRouting, 0}}},
    };
    for (const auto& [name, chain] : chains) {
        const std::vector<Bytes> f = ipv6Fragments(datagram, 16, fragmentSpec(7, chain));
        list.push_back(
            {"reversed, " + name, 3, {{10, f[2]}, {11, f[1]}, {12, f[0]}}, {{2, 1, 0}, {0, 1}, 3}});
    }
    {
        const std::vector<Bytes> f =
            ipv6Fragments(datagram, 16, fragmentSpec(7, {{kProtocolHopByHopOptions, 0}}),
                          {Tagging::kVlan, 10, 20, false, true});
        const Bytes other = ipv6UdpFrame(patternBytes(20));
        list.push_back({"behind 802.1Q with FCS, a later frame among them",
                        3,
                        {{10, f[0], true}, {11, other}, {12, f[1], true}, {13, f[2], true}},
                        {{0, 2, 3, 1}, {2, 3}, 3}});
    }
    {
        const std::vector<Bytes> f =
            ipv6Fragments(datagram, 16,
                          fragmentSpec(7, {{kProtocolHopByHopOptions, 0},
                                           {kProtocolDestinationOptions, 0},
                                           {kProtocolRouting, 0}}));
        list.push_back({"three extension headers: queued as they are",
                        3,
                        {{10, f[2]}, {11, f[1]}, {12, f[0]}},
                        {{0, 1, 2}, {}, 0}});
    }
    {
        // An atomic fragment with the Identification of an open datagram does not touch it.
        const std::vector<Bytes> f = ipv6Fragments(datagram, 32, fragmentSpec(7));
        const Bytes atomic = ipv6Fragment(udpDatagram(patternBytes(8)), 0, false, fragmentSpec(7));
        list.push_back({"atomic fragment: queued as it is",
                        3,
                        {{10, f[0]}, {11, atomic}, {12, f[1]}},
                        {{0, 2, 1}, {2}, 2}});
    }
    {
        const Bytes a = ipv6Fragment(patternBytes(24, 1), 0, true, fragmentSpec(9));
        const Bytes b = ipv6Fragment(patternBytes(24, 2), 16, false, fragmentSpec(9));
        list.push_back(
            {"overlapping fragments count once", 3, {{10, b}, {11, a}}, {{1, 0}, {0}, 2}});
        // 16 + 16 + 8 bytes add up to the end, 40, but leave 24 to 32 uncovered.
        const Bytes c = ipv6Fragment(patternBytes(16, 3), 0, true, fragmentSpec(10));
        const Bytes d = ipv6Fragment(patternBytes(16, 4), 8, true, fragmentSpec(10));
        const Bytes e = ipv6Fragment(patternBytes(8, 5), 32, false, fragmentSpec(10));
        list.push_back({"an overlap that leaves a hole never completes",
                        3,
                        {{10, c}, {11, d}, {12, e}},
                        {{}, {}, 3}});
    }
    {
        const std::vector<Bytes> f = ipv6Fragments(datagram, 16, fragmentSpec(7));
        list.push_back({"a repeat with the same bytes takes the held copy's place",
                        3,
                        {{10, f[0]}, {11, f[1]}, {12, f[1]}, {13, f[2]}},
                        {{0, 2, 3}, {2, 3}, 4}});
        const Bytes other = ipv6Fragment(patternBytes(16, 0x77), 0, true, fragmentSpec(7));
        const Bytes otherLast = ipv6Fragment(patternBytes(8, 0x78), 16, false, fragmentSpec(7));
        list.push_back({"other bytes at a held offset start a new datagram",
                        3,
                        {{10, f[0]}, {11, f[1]}, {12, other}, {13, otherLast}},
                        {{2, 3}, {3}, 4}});
    }
    {
        // One Identification: from two sources to one destination, and from one source to
        // another destination.
        Ipv6FragmentSpec a = fragmentSpec(7), b = fragmentSpec(7), c = fragmentSpec(7);
        b.ip.source = documentationIpv6Address(0x11);
        c.ip.destination = documentationIpv6Address(0x22);
        const std::vector<Bytes> fa = ipv6Fragments(datagram, 16, a);
        const std::vector<Bytes> fb = ipv6Fragments(udpDatagram(patternBytes(40, 0x50)), 16, b);
        const std::vector<Bytes> fc = ipv6Fragments(udpDatagram(patternBytes(40, 0x70)), 16, c);
        Case several{"several senders, one Identification", 3, {}, {{}, {}, 9}};
        for (std::size_t i = 0; i < 3; ++i) {
            several.records.push_back({10 + 3 * i, fa[i]});
            several.records.push_back({11 + 3 * i, fb[i]});
            several.records.push_back({12 + 3 * i, fc[i]});
        }
        several.with.out = {0, 3, 6, 1, 4, 7, 2, 5, 8};
        several.with.continued = {3, 6, 4, 7, 5, 8};
        list.push_back(several);
    }
    {
        // A fragment's payload ends at the Payload Length: the 8 bytes behind the first
        // fragment's leave 8 to 16 uncovered until the middle fragment comes.
        Bytes first = ipv6Fragment(patternBytes(8, 1), 0, true, fragmentSpec(11));
        first.resize(first.size() + 8, 0xEE);
        const Bytes last = ipv6Fragment(patternBytes(8, 3), 16, false, fragmentSpec(11));
        const Bytes middle = ipv6Fragment(patternBytes(8, 2), 8, true, fragmentSpec(11));
        list.push_back({"the payload ends where the Payload Length says",
                        3,
                        {{10, first}, {11, last}, {12, middle}},
                        {{0, 2, 1}, {1, 2}, 3}});
    }
    {
        // Malformed variants of the offset-0 fragment of an open datagram: none is taken for a
        // piece of it (which would give the datagram up for other bytes at a held offset).
        const std::vector<Bytes> f = ipv6Fragments(datagram, 16, fragmentSpec(7));
        const Ipv6FragmentSpec chained = fragmentSpec(7, {{kProtocolDestinationOptions, 3}});
        const Bytes full = ipv6Fragment(patternBytes(16, 9), 0, true, chained);
        const Bytes extensionCut(full.begin(), full.begin() + 14 + 40 + 20);
        const Bytes fragmentHeaderCut(full.begin(), full.begin() + 14 + 40 + 32 + 4);
        Ipv6FragmentSpec lying = chained;
        lying.ip.payloadLength = 32 + 8 + 16 + 1;
        const Bytes pastFrame = ipv6Fragment(patternBytes(16, 9), 0, true, lying);
        lying.ip.payloadLength = 32 + 7;
        const Bytes noRoom = ipv6Fragment(patternBytes(16, 9), 0, true, lying);
        Ipv6FragmentSpec tcp = fragmentSpec(7);
        tcp.nextHeader = kProtocolTcp;
        const Bytes notUdp = ipv6Fragment(patternBytes(16, 9), 0, true, tcp);
        list.push_back({"malformed chains that end inside the frame: queued as they are",
                        3,
                        {{10, f[0]},
                         {11, extensionCut},
                         {12, fragmentHeaderCut},
                         {13, pastFrame},
                         {14, noRoom},
                         {15, notUdp},
                         {16, f[1]},
                         {17, f[2]}},
                        {{0, 6, 7, 1, 2, 3, 4, 5}, {6, 7}, 3}});
    }
    {
        // One Identification and the same address bytes (::198.51.100.1 to ::198.51.100.2 for
        // IPv6): an IPv4 first half and an IPv6 second half are two datagrams, and so are an
        // IPv6 first half and an IPv4 second half. Whole datagrams of both versions complete.
        Ipv4Spec v4;
        v4.identification = 0x1234;
        Ipv6FragmentSpec v6 = fragmentSpec(0x1234);
        v6.ip.source = compatible(v4.source);
        v6.ip.destination = compatible(v4.destination);
        Ipv4Spec v4b = v4;
        v4b.identification = 0x4321;
        Ipv6FragmentSpec v6b = v6;
        v6b.identification = 0x4321;
        const Bytes ipv4First = ipv4Fragment(patternBytes(16, 1), 0, true, v4);
        const Bytes ipv6Last = ipv6Fragment(patternBytes(8, 2), 16, false, v6);
        const Bytes ipv6First = ipv6Fragment(patternBytes(16, 3), 0, true, v6b);
        const Bytes ipv4Last = ipv4Fragment(patternBytes(8, 4), 16, false, v4b);
        v4.identification = 0x5555;
        v6.identification = 0x5555;
        const std::vector<Bytes> w4 = ipv4Fragments(datagram, 24, v4);
        const std::vector<Bytes> w6 = ipv6Fragments(datagram, 24, v6);
        list.push_back({"IPv4 and IPv6 datagrams never mix",
                        3,
                        {{10, ipv4First},
                         {11, ipv6Last},
                         {12, ipv6First},
                         {13, ipv4Last},
                         {14, w4[0]},
                         {15, w6[0]},
                         {16, w4[1]},
                         {17, w6[1]}},
                        {{4, 6, 5, 7}, {6, 7}, 8},
                        // Without the option the IPv4 fragments are collated and the IPv6 ones
                        // queued as they come.
                        Expected{{1, 2, 4, 6, 5, 7}, {6}, 4}});
    }
    return list;
}

// The frame of a SOME/IP-TP segment over IPv6 UDP.
Bytes tpOverIpv6(const SomeIpSpec& segment, const Ipv6Spec& ip = {}, const UdpSpec& udp = {}) {
    return ipv6UdpFrame(someIpMessage(segment), ip, udp);
}

std::vector<Case> segmentCases() {
    std::vector<Case> list;
    SomeIpSpec base = tpSegment(0, false, {});
    base.sessionId = 3;
    const std::vector<SomeIpSpec> segments = tpSegments(patternBytes(48, 0x40), 16, base);
    {
        // One message key from two addresses and from a second port of the first.
        Ipv6Spec other;
        other.source = documentationIpv6Address(0x11);
        UdpSpec otherPort;
        otherPort.sourcePort = 30502;
        Case several{"TP over IPv6 from several senders", 1, {}, {{}, {}, 9}};
        for (std::size_t i = 0; i < 3; ++i) {
            several.records.push_back({10 + 3 * i, tpOverIpv6(segments[i])});
            several.records.push_back({11 + 3 * i, tpOverIpv6(segments[i], other)});
            several.records.push_back({12 + 3 * i, tpOverIpv6(segments[i], {}, otherPort)});
        }
        several.with.out = {0, 3, 6, 1, 4, 7, 2, 5, 8};
        several.with.continued = {3, 6, 4, 7, 5, 8};
        list.push_back(several);
    }
    {
        // Over IPv6 only a UDP header directly behind the fixed header (or behind one AH) is
        // read: a segment behind Destination Options, or the first fragment of a datagram that
        // carries one, is queued as it is, and the last segment waits alone.
        const SomeIpSpec first = tpSegment(0, true, patternBytes(16, 1));
        const SomeIpSpec last = tpSegment(16, false, patternBytes(16, 2));
        Ipv6Spec withOptions;
        withOptions.nextHeader = kProtocolDestinationOptions;
        const Bytes behindOptions = encapsulate(
            kEtherTypeIpv6Value,
            ipv6Packet(withOptions, ipv6ExtensionHeader(kProtocolDestinationOptions, kProtocolUdp,
                                                        0, udpDatagram(someIpMessage(first)))));
        const Bytes inFragment =
            ipv6Fragment(udpDatagram(someIpMessage(first)), 0, true, fragmentSpec(5));
        SomeIpSpec ahFirst = first, ahLast = last;
        ahFirst.sessionId = ahLast.sessionId = 8;
        Ipv6Spec withAh;
        withAh.nextHeader = kProtocolAuthHeader;
        const Bytes behindAh = encapsulate(
            kEtherTypeIpv6Value,
            ipv6Packet(withAh, authHeader(kProtocolUdp, 1, udpDatagram(someIpMessage(ahFirst)))));
        list.push_back({"segments not behind a plain IPv6 UDP header",
                        1,
                        {{10, behindOptions},
                         {11, inFragment},
                         {12, tpOverIpv6(last)},
                         {13, behindAh},
                         {14, tpOverIpv6(ahLast)}},
                        {{0, 1, 3, 4}, {4}, 3}});
    }
    {
        // The same IDs and address bytes over IPv4 and IPv6 (::198.51.100.1 to ::198.51.100.2):
        // halves of one version never complete a message of the other.
        const Ipv4Spec v4;
        Ipv6Spec v6;
        v6.source = compatible(v4.source);
        v6.destination = compatible(v4.destination);
        SomeIpSpec a0 = tpSegment(0, true, patternBytes(16, 1));
        SomeIpSpec a1 = tpSegment(16, false, patternBytes(16, 2));
        SomeIpSpec b0 = a0, b1 = a1;
        b0.sessionId = b1.sessionId = 2;
        SomeIpSpec c0 = a0, c1 = a1;
        c0.sessionId = c1.sessionId = 4;
        list.push_back({"IPv4 and IPv6 messages never mix",
                        1,
                        {{10, ipv4UdpFrame(someIpMessage(a0), v4)},
                         {11, tpOverIpv6(a1, v6)},
                         {12, tpOverIpv6(b0, v6)},
                         {13, ipv4UdpFrame(someIpMessage(b1), v4)},
                         {14, ipv4UdpFrame(someIpMessage(c0), v4)},
                         {15, tpOverIpv6(c0, v6)},
                         {16, ipv4UdpFrame(someIpMessage(c1), v4)},
                         {17, tpOverIpv6(c1, v6)}},
                        {{4, 6, 5, 7}, {6, 7}, 8},
                        Expected{{1, 2, 4, 6, 5, 7}, {6}, 4}});
    }
    return list;
}

TEST(CollateIpv6, StreamsComeOutAsTheTableSays) {
    std::vector<Case> cases = fragmentCases();
    for (Case& c : segmentCases()) cases.push_back(std::move(c));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            SCOPED_TRACE("with WEXLOR_COLLATE_IPV6");
            check(c, WEXLOR_COLLATE_IPV6, c.with);
        }
        {
            SCOPED_TRACE("without it");
            check(c, 0, c.without.value_or(Expected{inTimestampOrder(c.records), {}, 0}));
        }
    }
}

// With WEXLOR_KEEP_EVERY_FRAME, IPv6 groups leave with the verdicts IPv4 groups get; one
// numbering of the records offered ages the groups of both versions.
TEST(CollateIpv6, EveryFrameVerdictsAreThoseOfIpv4) {
    constexpr uint32_t kRepeat = WEXLOR_VERDICT_REPLACED_REPEAT;
    constexpr uint32_t kDisplaced = WEXLOR_VERDICT_DISPLACED;
    constexpr uint32_t kExpired = WEXLOR_VERDICT_EXPIRED;
    constexpr uint32_t kOpen = WEXLOR_VERDICT_OPEN_AT_END;
    constexpr uint32_t kNoSomeIp = WEXLOR_VERDICT_NO_SOMEIP;
    struct Out {
        uint64_t timestamp;
        uint32_t verdict;
        bool continuation;
        bool operator==(const Out& o) const {
            return timestamp == o.timestamp && verdict == o.verdict &&
                   continuation == o.continuation;
        }
    };
    struct VerdictCase {
        const char* name;
        uint32_t mode;
        uint64_t high;
        std::vector<Bytes> frames;  // frame i under timestamp i + 1, one per call
        std::vector<Out> out;       // every frame record given out, in order
        bool drain = false;         // retrieve after every call (low watermark 1), not at the end
    };
    const std::vector<Bytes> a = ipv6Fragments(udpDatagram(patternBytes(16)), 8, fragmentSpec(5));
    const std::vector<Bytes> b =
        ipv6Fragments(udpDatagram(patternBytes(16, 0x40)), 8, fragmentSpec(5));
    std::vector<Bytes> m;
    for (SomeIpSpec segment : tpSegments(patternBytes(48), 16)) {
        segment.sessionId = 3;
        m.push_back(tpOverIpv6(segment));
    }
    const Bytes noSomeIp = ipv6UdpFrame(patternBytes(4));
    const Bytes plain = arpRequest();
    const Bytes ipv4First = ipv4Fragment(patternBytes(16), 0, true);
    const std::vector<VerdictCase> cases = {
        {"the earlier copy of a repeat leaves at its own time",
         WEXLOR_MODE_IPV4_FRAGMENTS,
         1000,
         {a[0], a[1], a[1], a[2]},
         {{1, 0, false}, {3, 0, true}, {4, 0, true}, {2, kRepeat, false}}},
        {"other bytes at a held offset give the datagram up, piece by piece",
         WEXLOR_MODE_IPV4_FRAGMENTS,
         1000,
         {a[0], a[1], b[1], b[0], b[2]},
         {{1, kDisplaced, false}, {2, kDisplaced, false}, {4, 0, false}, {3, 0, true}, {5, 0, true}}},
        {"datagrams still open at the end leave before the end-of-stream record",
         WEXLOR_MODE_IPV4_FRAGMENTS,
         1000,
         {a[2], plain, a[0]},
         {{1, kOpen, false}, {2, 0, false}, {3, kOpen, false}}},
        // The IPv4 datagram's newest piece is record 1, the IPv6 one's record 2: each is more than
        // 3 records back before record 5 and record 6 respectively, plain records counting too.
        {"an IPv4 and an IPv6 datagram expire by one count of records",
         WEXLOR_MODE_IPV4_FRAGMENTS,
         3,
         {ipv4First, a[0], plain, plain, plain, plain},
         {{3, 0, false},
          {1, kExpired, false},
          {4, 0, false},
          {2, kExpired, false},
          {5, 0, false},
          {6, 0, false}},
         true},
        {"a UDP frame over IPv6 without a SOME/IP message is queued in mode 1",
         WEXLOR_MODE_SOMEIP_TP,
         1000,
         {m[0], noSomeIp, m[1], m[2]},
         {{1, 0, false}, {3, 0, true}, {4, 0, true}, {2, kNoSomeIp, false}}},
        {"TP messages still open at the end leave before the end-of-stream record",
         WEXLOR_MODE_SOMEIP_TP,
         1000,
         {m[2], plain, m[0]},
         {{1, kOpen, false}, {2, 0, false}, {3, kOpen, false}}},
    };
    for (const VerdictCase& c : cases) {
        SCOPED_TRACE(c.name);
        Handle h(1, c.high, c.mode | WEXLOR_COLLATE_IPV6 | WEXLOR_KEEP_EVERY_FRAME);
        std::vector<Out> out;
        auto take = [&out](const GetResult& r) {
            for (const OutputRecord& record : r.records) {
                if (WexlorRecord_IsEndOfStream(&record.header)) continue;
                out.push_back({record.header.timestamp, WexlorRecord_Verdict(&record.header),
                               WexlorRecord_IsContinuation(&record.header) != 0});
            }
        };
        for (std::size_t i = 0; i < c.frames.size(); ++i) {
            ASSERT_EQ(h.insert(frameRecordOf(i + 1, c.frames[i])).status, WEXLOR_OK);
            if (c.drain) take(h.get());
        }
        ASSERT_EQ(h.insert(endOfStreamRecord()).endOfStream, 1);
        take(h.get());
        ASSERT_EQ(out.size(), c.out.size());
        for (std::size_t i = 0; i < out.size(); ++i) {
            EXPECT_TRUE(out[i] == c.out[i])
                << "record " << i << ": timestamp " << out[i].timestamp << ", verdict 0x"
                << std::hex << out[i].verdict << std::dec
                << (out[i].continuation ? ", continuation" : "");
        }
    }
}

TEST(CollateIpv6, IsAcceptedInEveryModeAlongsideKeepEveryFrame) {
    for (uint32_t mode = 1; mode <= 4; ++mode) {
        for (const uint32_t options : {uint32_t{WEXLOR_COLLATE_IPV6},
                                       uint32_t{WEXLOR_COLLATE_IPV6 | WEXLOR_KEEP_EVERY_FRAME}}) {
            SCOPED_TRACE(mode | options);
            WexlorHandle* handle = nullptr;
            ASSERT_EQ(Wexlor_CreateHandle(&handle, 1, 10, mode | options), WEXLOR_OK);
            Wexlor_DestroyHandle(&handle);
        }
        // Any other bit is still no creation option.
        WexlorHandle* handle = nullptr;
        EXPECT_EQ(Wexlor_CreateHandle(&handle, 1, 10, mode | WEXLOR_COLLATE_IPV6 | 0x400),
                  WEXLOR_INVALID_MODE);
        EXPECT_EQ(handle, nullptr);
    }
}

// In modes 2 and 4 the option changes nothing: IPv6 fragments are ordered like any frame.
TEST(CollateIpv6, ChangesNothingInTheOrderingModes) {
    const std::vector<Bytes> f = ipv6Fragments(udpDatagram(patternBytes(40)), 16, fragmentSpec(7));
    const Bytes buffer =
        concat({frameRecordOf(12, f[0]), frameRecordOf(11, f[1]), frameRecordOf(10, f[2])});
    for (const uint32_t mode : {WEXLOR_MODE_TIME_ORDER, WEXLOR_MODE_TIME_ORDER_COMPAT}) {
        Handle h(1, 1000, mode | WEXLOR_COLLATE_IPV6);
        ASSERT_EQ(h.insert(buffer).status, WEXLOR_OK);
        EXPECT_EQ(h.statistics().collatedFrames, 0u);
        ASSERT_EQ(h.insert(endOfStreamRecord()).endOfStream, 1);
        const GetResult r = h.get();
        EXPECT_EQ(timestampsOf(r.records), (std::vector<uint64_t>{10, 11, 12, 0}));
        for (const OutputRecord& record : r.records) EXPECT_EQ(record.header.recordFlags, 0u);
    }
}

}  // namespace
}  // namespace wexlor::test
