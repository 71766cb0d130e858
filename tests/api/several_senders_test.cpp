// Grouping as a receiver groups, through the C interface: datagrams and messages of different
// senders to one destination are told apart, and the fill of a minimum-size fragment frame is
// not counted as payload.
#include <gtest/gtest.h>

#include <functional>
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

// Everything queued once the stream has ended, the end-of-stream record left out.
std::vector<OutputRecord> drain(Handle& h) {
    EXPECT_EQ(h.insert(endOfStreamRecord()).endOfStream, 1);
    GetResult r = h.get();
    EXPECT_EQ(r.status, WEXLOR_OK);
    if (!r.records.empty()) r.records.pop_back();
    return r.records;
}

std::vector<Bytes> framesOf(const std::vector<OutputRecord>& records) {
    std::vector<Bytes> frames;
    for (const OutputRecord& r : records) frames.push_back(r.frame);
    return frames;
}

Bytes frameOf(const Bytes& record) {
    return Bytes(record.begin() + WEXLOR_RECORD_HEADER_SIZE, record.end());
}

// Records a[0] b[0] a[1] b[1] ... interleaved, each under its own timestamp, a's first.
Bytes interleave(const std::vector<Bytes>& a, const std::vector<Bytes>& b) {
    Bytes buffer;
    for (std::size_t i = 0; i < a.size(); ++i) {
        append(buffer, a[i]);
        append(buffer, b[i]);
    }
    return buffer;
}

TEST(SeveralSenders, DatagramsWithOneIdentificationFromTwoSourcesAreTwoGroups) {
    Ipv4Spec first;
    Ipv4Spec second;
    second.source = {198, 51, 100, 7};  // same Identification and destination
    const std::vector<Bytes> a = ipv4Fragments(udpDatagram(patternBytes(40, 0x10)), 16, first);
    const std::vector<Bytes> b = ipv4Fragments(udpDatagram(patternBytes(40, 0x80)), 16, second);
    ASSERT_EQ(a.size(), 3u);
    std::vector<Bytes> ra, rb;
    for (std::size_t i = 0; i < 3; ++i) {
        ra.push_back(frameRecordOf(10 + 2 * i, a[i]));
        rb.push_back(frameRecordOf(11 + 2 * i, b[i]));
    }
    Handle h(1, 1000, WEXLOR_MODE_IPV4_FRAGMENTS);
    ASSERT_EQ(h.insert(interleave(ra, rb)).status, WEXLOR_OK);
    EXPECT_EQ(h.statistics().queuedFrames, 6u) << "both datagrams complete";
    const std::vector<OutputRecord> out = drain(h);
    EXPECT_EQ(framesOf(out), (std::vector<Bytes>{a[0], a[1], a[2], b[0], b[1], b[2]}));
    EXPECT_EQ(timestampsOf(out), (std::vector<uint64_t>{10, 12, 14, 11, 13, 15}));
}

TEST(SeveralSenders, TpMessagesFromTwoSocketsAreTwoMessages) {
    struct Case {
        const char* name;
        std::function<void(Ipv4Spec&, UdpSpec&)> vary;
    };
    const Case cases[] = {
        {"source address",
         [](Ipv4Spec& ip, UdpSpec&) {
             ip.source = {198, 51, 100, 9};
         }},
        {"source port", [](Ipv4Spec&, UdpSpec& udp) { udp.sourcePort = 30502; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Same Service, Method, Client and Session ID, to one multicast group.
        Ipv4Spec ipA;
        ipA.destination = {239, 0, 0, 1};
        UdpSpec udpA;
        Ipv4Spec ipB = ipA;
        UdpSpec udpB = udpA;
        c.vary(ipB, udpB);
        const std::vector<SomeIpSpec> segments = tpSegments(patternBytes(80), 32);
        std::vector<Bytes> ra, rb;
        for (std::size_t i = 0; i < segments.size(); ++i) {
            ra.push_back(
                frameRecordOf(10 + 2 * i, ipv4UdpFrame(someIpMessage(segments[i]), ipA, udpA)));
            rb.push_back(
                frameRecordOf(11 + 2 * i, ipv4UdpFrame(someIpMessage(segments[i]), ipB, udpB)));
        }
        Handle h(1, 1000, WEXLOR_MODE_SOMEIP_TP);
        for (std::size_t i = 0; i < ra.size(); ++i) {
            ASSERT_EQ(h.insert(ra[i]).status, WEXLOR_OK);
            ASSERT_EQ(h.insert(rb[i]).status, WEXLOR_OK);
        }
        EXPECT_EQ(h.statistics().queuedFrames, 6u) << "both messages complete";
        EXPECT_EQ(framesOf(drain(h)),
                  (std::vector<Bytes>{frameOf(ra[0]), frameOf(ra[1]), frameOf(ra[2]),
                                      frameOf(rb[0]), frameOf(rb[1]), frameOf(rb[2])}));
    }
}

// A frame around an IPv4 fragment, filled with `fill` bytes up to `size` frame bytes (FCS not
// counted) and given an FCS when asked.
Bytes paddedFragment(const Bytes& payload, uint32_t offset, bool more, Ipv4Spec ip,
                     const EthernetSpec& ethernet, std::size_t size, uint8_t fill = 0) {
    EthernetSpec bare = ethernet;
    bare.fcs = false;
    bare.padToMinimum = false;
    Bytes frame = ipv4Fragment(payload, offset, more, ip, bare);
    if (frame.size() < size) frame.resize(size, fill);
    if (ethernet.fcs) append(frame, {0xDE, 0xAD, 0xBE, 0xEF});
    return frame;
}

TEST(SeveralSenders, FillOfMinimumSizeFragmentsIsNotPayload) {
    struct Case {
        const char* name;
        EthernetSpec ethernet;
        std::size_t frameSize;                // frame bytes without the FCS
        std::optional<uint16_t> totalLength;  // of every fragment; default: the true one
        bool completes;
    };
    const EthernetSpec plain;
    EthernetSpec fcs;
    fcs.fcs = true;
    EthernetSpec vlan;
    vlan.tagging = Tagging::kVlan;
    EthernetSpec vlanFcs = vlan;
    vlanFcs.fcs = true;
    EthernetSpec qinq;
    qinq.tagging = Tagging::kServiceVlan;
    const Case cases[] = {
        {"filled to 60 bytes", plain, 60, {}, true},
        {"filled to 60 bytes, with FCS", fcs, 60, {}, true},
        {"one tag, filled to 64 bytes", vlan, 64, {}, true},
        {"one tag, filled to 60 bytes, with FCS", vlanFcs, 60, {}, true},
        {"two tags, filled to 68 bytes", qinq, 68, {}, true},
        // Above the minimum size the frame's own length counts, fill and all.
        {"filled to 62 bytes", plain, 62, {}, false},
        {"one tag, filled to 66 bytes", vlan, 66, {}, false},
        // A Total Length that cannot be right is not used to cut the frame.
        {"filled, Total Length 0", plain, 60, 0, false},
        {"filled, Total Length below the header", plain, 60, 19, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A UDP header and 32 bytes: fragments of 8, 8 and 24 payload bytes. The middle one comes
        // twice, with other fill bytes the second time: where fill is not payload that is a
        // repeat, and the datagram completes; where the frame's bytes all count, the payload
        // differs, the copy starts a new datagram, and nothing completes.
        const Bytes datagram = udpDatagram(patternBytes(32));
        const uint32_t offsets[] = {0, 8, 16};
        const uint32_t ends[] = {8, 16, 40};
        auto fragment = [&](int i, uint8_t fill) {
            Ipv4Spec ip;
            ip.totalLength = c.totalLength;
            const Bytes payload(datagram.begin() + offsets[i], datagram.begin() + ends[i]);
            return paddedFragment(payload, offsets[i], i < 2, ip, c.ethernet, c.frameSize, fill);
        };
        Handle h(1, 1000, WEXLOR_MODE_IPV4_FRAGMENTS);
        Bytes buffer;
        append(buffer, frameRecordOf(11, fragment(1, 0), c.ethernet.fcs));
        append(buffer, frameRecordOf(12, fragment(2, 0), c.ethernet.fcs));
        append(buffer, frameRecordOf(13, fragment(1, 0xEE), c.ethernet.fcs));
        append(buffer, frameRecordOf(10, fragment(0, 0), c.ethernet.fcs));
        ASSERT_EQ(h.insert(buffer).status, WEXLOR_OK);
        EXPECT_EQ(h.statistics().collatedFrames, 4u);
        EXPECT_EQ(h.statistics().queuedFrames, c.completes ? 3u : 0u);
        EXPECT_EQ(timestampsOf(drain(h)),
                  c.completes ? (std::vector<uint64_t>{10, 13, 12}) : std::vector<uint64_t>{});
    }
}

TEST(SeveralSenders, FullSizeFragmentsKeepTheirFrameLengthWhateverTotalLengthSays) {
    // Offloading NICs log Total Length 0 (or a wrong value) in the frames they hand up.
    for (const uint16_t totalLength : {uint16_t{0}, uint16_t{20}, uint16_t{1500}}) {
        SCOPED_TRACE(totalLength);
        Ipv4Spec ip;
        ip.totalLength = totalLength;
        const std::vector<Bytes> fragments = ipv4Fragments(udpDatagram(patternBytes(912)), 400, ip);
        Bytes buffer;
        for (std::size_t i = 0; i < fragments.size(); ++i)
            append(buffer, frameRecordOf(10 + i, fragments[i]));
        Handle h(1, 1000, WEXLOR_MODE_IPV4_FRAGMENTS);
        ASSERT_EQ(h.insert(buffer).status, WEXLOR_OK);
        EXPECT_EQ(framesOf(drain(h)), fragments);
    }
}

}  // namespace
}  // namespace wexlor::test
