// The IPv6 Fragment header found through the extension headers in front of it, over a table of
// frames: chains of every allowed kind and length, chains too long or of other headers, Payload
// Lengths that run past the frame or cut the chain, tags, FCS and fill; then the addresses, and
// every truncation of such frames.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builders/ip.h"
#include "frames/ip_view.h"
#include "frames/ipv6_fragment_view.h"
#include "heap_frame.h"

namespace wexlor {
namespace {

using builders::Bytes;
using builders::EthernetSpec;
using builders::Ipv6Extension;
using builders::Ipv6FragmentSpec;
using builders::Tagging;
using test::cut;
using test::Frame;

constexpr uint8_t kHopByHop = builders::kProtocolHopByHopOptions;
constexpr uint8_t kRouting = builders::kProtocolRouting;
constexpr uint8_t kDestination = builders::kProtocolDestinationOptions;

// Both arguments only fill the spec; offset, M bit and payload are passed to the builder
// separately. The default identification of 7 is why most rows of the table expect 7.
Ipv6FragmentSpec withChain(std::vector<Ipv6Extension> extensions, uint32_t identification = 7) {
    Ipv6FragmentSpec fragmentFields;
    fragmentFields.extensions = std::move(extensions);
    fragmentFields.identification = identification;
    return fragmentFields;
}

// The default value stands for "nothing found". When found is false the test compares nothing
// else, so the other fields matter only in rows that expect a fragment.
struct Expected {
    bool found = false;
    uint32_t identification = 0;
    uint32_t offset = 0;
    bool more = false;
    // Extension headers in front of the Fragment header. The table expects 0, 1 or 2 here; a chain
    // of three is expected to give no fragment.
    uint8_t headersBefore = 0;
    uint64_t payloadOffset = 0;  // from the layer-3 start
    uint32_t payloadLength = 0;
};

const Expected kNone{};

// One row of the table. The name goes into the failure trace, so it should say what is special
// about the frame.
struct Case {
    std::string name;
    Bytes frame;
    // Tells the view that the frame ends in an FCS. It has to agree with how the frame was built,
    // since those four bytes are then left out of the layer-3 length.
    bool fcs;
    Expected expected;
};

std::vector<Case> cases() {
    const Bytes payload = builders::patternBytes(24);
    std::vector<Case> list;
    auto add = [&](std::string name, Bytes frame, Expected expected, bool fcs = false) {
        list.push_back({std::move(name), std::move(frame), fcs, expected});
    };

    // Chains that reach a Fragment header naming UDP.
    add("no extension header", builders::ipv6Fragment(payload, 0, true, withChain({})),
        {true, 7, 0, true, 0, 48, 24});
    // The second number of an extension is its length field, in units of 8 bytes beyond the first
    // 8, so 0 means 8 bytes. The payload then starts at 40 for the fixed header + 8 + 8 for the
    // Fragment header = 56.
    add("hop-by-hop", builders::ipv6Fragment(payload, 1232, true, withChain({{kHopByHop, 0}})),
        {true, 7, 1232, true, 1, 56, 24});
    add("routing", builders::ipv6Fragment(payload, 8, false, withChain({{kRouting, 0}})),
        {true, 7, 8, false, 1, 56, 24});
    // A length field of 2 gives (2 + 1) * 8 = 24 bytes, so the payload starts at 40 + 24 + 8 = 72.
    add("destination options of 24 bytes",
        builders::ipv6Fragment(payload, 16, true, withChain({{kDestination, 2}})),
        {true, 7, 16, true, 1, 72, 24});
    // The lengths add up over the chain: 40 + 8 + 16 + 8 = 72.
    add("hop-by-hop and destination options",
        builders::ipv6Fragment(payload, 0, true, withChain({{kHopByHop, 0}, {kDestination, 1}})),
        {true, 7, 0, true, 2, 72, 24});
    add("destination options and routing",
        builders::ipv6Fragment(payload, 0, true, withChain({{kDestination, 0}, {kRouting, 0}})),
        {true, 7, 0, true, 2, 64, 24});
    // A length field of 255 gives 256 * 8 = 2048 bytes. The step to the next header must therefore
    // be computed in more than 8 bits.
    add("the largest header before the fragment header",
        builders::ipv6Fragment(payload, 0, true, withChain({{kDestination, 255}})),
        {true, 7, 0, true, 1, 48 + 2048, 24});
    // 0xFFF8 is the 13-bit offset field with every bit set, counted in bytes. Offset and payload
    // together pass 65535 here, and the fragment is still expected to be found with its offset
    // unchanged.
    add("largest offset and identification",
        builders::ipv6Fragment(payload, 0xFFF8, false, withChain({}, 0xFFFFFFFF)),
        {true, 0xFFFFFFFF, 0xFFF8, false, 0, 48, 24});
    // With offset 0 and M clear the fragment is a whole datagram by itself. It still counts as
    // found; a caller tells it apart through atomic().
    add("atomic fragment", builders::ipv6Fragment(payload, 0, false, withChain({})),
        {true, 7, 0, false, 0, 48, 24});
    add("empty fragment", builders::ipv6Fragment({}, 64, false, withChain({})),
        {true, 7, 64, false, 0, 48, 0});
    {
        // The reserved bits around the offset and M are not read.
        Bytes reserved = builders::ipv6Fragment(payload, 8, true, withChain({}));
        // The Fragment header starts at 14 + 40. Its byte 1 is reserved, and in byte 3 the bits
        // 0x06 lie between the offset and M. Offset 8 with M set is 0x0009 and becomes 0x000F,
        // which must still read as offset 8 and M set.
        reserved[14 + 41] = 0xFF;
        reserved[14 + 43] |= 0x06;
        add("reserved bits of the fragment header set", reserved, {true, 7, 8, true, 0, 48, 24});
    }
    // Offsets count from the layer-3 start, so the tag does not move them: 56, as for the untagged
    // hop-by-hop row.
    add("behind 802.1Q with FCS",
        builders::ipv6Fragment(payload, 0, true, withChain({{kHopByHop, 0}}),
                               {Tagging::kVlan, 10, 20, false, true}),
        {true, 7, 0, true, 1, 56, 24}, true);
    add("behind 802.1ad",
        builders::ipv6Fragment(payload, 0, true, withChain({}), {Tagging::kServiceVlan}),
        {true, 7, 0, true, 0, 48, 24});
    {
        // The payload ends where the Payload Length says: bytes behind it are not the fragment's.
        Bytes trailing = builders::ipv6Fragment(payload, 0, true, withChain({}));
        trailing.resize(trailing.size() + 10, 0xEE);
        add("bytes behind the payload length", trailing, {true, 7, 0, true, 0, 48, 24});
        Ipv6FragmentSpec shorter = withChain({});
        // The Payload Length counts the Fragment header too, so 24 leaves 16 payload bytes
        // although the frame carries 24.
        shorter.ip.payloadLength = 8 + 16;
        add("payload length shorter than the frame",
            builders::ipv6Fragment(payload, 0, true, shorter), {true, 7, 0, true, 0, 48, 16});
        shorter.ip.payloadLength = 8;
        add("payload length of the fragment header alone",
            builders::ipv6Fragment(payload, 0, true, shorter), {true, 7, 0, true, 0, 48, 0});
    }

    // Chains that do not.
    add("three extension headers",
        builders::ipv6Fragment(payload, 0, true,
                               withChain({{kHopByHop, 0}, {kDestination, 0}, {kRouting, 0}})),
        kNone);
    {
        // The Fragment header itself is intact here; the frame is turned down only because its
        // next header is not UDP.
        Ipv6FragmentSpec tcp = withChain({});
        tcp.nextHeader = builders::kProtocolTcp;
        add("fragment of TCP", builders::ipv6Fragment(payload, 0, true, tcp), kNone);
        Ipv6FragmentSpec options = withChain({{kHopByHop, 0}});
        options.nextHeader = kDestination;
        add("destination options behind the fragment header",
            builders::ipv6Fragment(payload, 0, true, options), kNone);
    }
    // The AH names a Fragment header as its next header and one does follow, but an AH is not
    // among the headers that the search steps over.
    add("an AH in front of the fragment header",
        builders::encapsulate(
            0x86DD, builders::ipv6Packet({builders::kProtocolAuthHeader, {}},
                                         builders::authHeader(builders::kProtocolIpv6Fragment, 1,
                                                              builders::ipv6FragmentHeader(
                                                                  17, 0, true, 7, payload)))),
        kNone);
    add("unfragmented UDP", builders::ipv6UdpFrame(payload), kNone);
    add("ESP", builders::encapsulate(0x86DD, builders::ipv6Packet({50, {}}, payload)), kNone);
    add("IPv4 fragment", builders::ipv4Fragment(payload, 8, true), kNone);
    add("ARP", builders::encapsulate(0x0806, builders::arpRequest()), kNone);
    {
        // cut() leaves the Payload Length as it was, so it also runs past each shortened frame.
        // The rows further down change the Payload Length instead and keep the bytes.
        const Bytes plain = builders::ipv6Fragment(payload, 0, true, withChain({}));
        add("IPv6 header cut short", cut(plain, 14 + 39), kNone);
        add("fragment header cut short", cut(plain, 14 + 47), kNone);
        const Bytes chained = builders::ipv6Fragment(
            payload, 0, true, withChain({{kHopByHop, 0}, {kDestination, 3}}));
        // The second header is (3 + 1) * 8 = 32 bytes long, and only 20 of them are left.
        add("second extension header running past the frame", cut(chained, 14 + 40 + 8 + 20),
            kNone);
        // Only the next-header byte of the second extension is left, so its length byte must not
        // be read.
        add("second extension header cut after its first byte", cut(chained, 14 + 40 + 8 + 1),
            kNone);

        Ipv6FragmentSpec longer = withChain({});
        // The frame holds 8 + 24 bytes behind the fixed header, so this length claims exactly one
        // more.
        longer.ip.payloadLength = 8 + 25;
        add("payload length one byte past the frame",
            builders::ipv6Fragment(payload, 0, true, longer), kNone);
        // Within the frame bytes, but past the end that the Payload Length gives.
        longer.ip.payloadLength = 7;
        add("payload length leaving no room for the fragment header",
            builders::ipv6Fragment(payload, 0, true, longer), kNone);
        Ipv6FragmentSpec cutChain = withChain({{kDestination, 1}});
        // The extension takes 16 bytes, which leaves 7 of the 8 that the Fragment header needs.
        cutChain.ip.payloadLength = 16 + 7;
        add("payload length ending inside the fragment header after an extension",
            builders::ipv6Fragment(payload, 0, true, cutChain), kNone);
        cutChain.ip.payloadLength = 15;
        add("payload length ending inside the extension header",
            builders::ipv6Fragment(payload, 0, true, cutChain), kNone);
        cutChain.ip.payloadLength = 0;
        add("payload length 0 (a jumbogram)", builders::ipv6Fragment(payload, 0, true, cutChain),
            kNone);
        // The FCS is not part of the packet: a Payload Length that reaches into it runs past.
        Ipv6FragmentSpec intoFcs = withChain({});
        // These 36 bytes are physically there, but the last four are the FCS, so the layer-3 bytes
        // end after 32.
        intoFcs.ip.payloadLength = 8 + 24 + 4;
        add("payload length reaching into the FCS",
            builders::ipv6Fragment(payload, 0, true, intoFcs, {Tagging::kNone, 1, 2, false, true}),
            kNone, true);
    }
    return list;
}

TEST(Ipv6FragmentView, FindsTheFragmentHeaderThroughTheChain) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const Frame frame(c.frame, c.fcs);
        const Ipv6Fragment got = findIpv6Fragment(frame.view());
        const Expected& want = c.expected;
        ASSERT_EQ(got.found, want.found);
        if (!want.found) continue;
        EXPECT_EQ(got.identification, want.identification);
        EXPECT_EQ(got.offset, want.offset);
        EXPECT_EQ(got.moreFragments, want.more);
        EXPECT_EQ(got.atomic(), want.offset == 0 && !want.more);
        EXPECT_EQ(got.headersBefore, want.headersBefore);
        EXPECT_EQ(got.payloadOffset, want.payloadOffset);
        EXPECT_EQ(got.payloadLength, want.payloadLength);
        // The payload is the fragment's own bytes.
        const uint8_t* const start = frame.view().l3() + got.payloadOffset;
        // Comparing the bytes proves that payloadOffset points at the real payload and not merely
        // at a plausible place. Rows with a shorter payload check only offset and length.
        if (want.payloadLength == 24) {
            EXPECT_EQ(Bytes(start, start + 24), builders::patternBytes(24));
        }
    }
}

TEST(Ipv6FragmentView, AddressesAreReadFromTheFixedHeader) {
    Ipv6FragmentSpec fragmentFields;
    fragmentFields.ip.source = {0x20, 0x01, 0x0D, 0xB8, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    fragmentFields.ip.destination = {0xFF, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFB};
    const Frame frame(builders::ipv6Fragment(builders::patternBytes(8), 0, true, fragmentFields),
                      false);
    const IpView ip = frame.view();
    EXPECT_TRUE(ip.hasIpv6Header());
    // Each half holds eight address bytes in network order, the first byte being the most
    // significant.
    EXPECT_EQ(ip.ipv6Source().high, 0x20010DB801020304u);
    EXPECT_EQ(ip.ipv6Source().low, 0x05060708090A0B0Cu);
    EXPECT_EQ(ip.ipv6Destination().high, 0xFF02000000000000u);
    EXPECT_EQ(ip.ipv6Destination().low, 0x00000000000000FBu);

    // Without a whole IPv6 header the addresses read as zero.
    const Frame ipv4(builders::ipv4Fragment(builders::patternBytes(8), 0, true), false);
    EXPECT_FALSE(ipv4.view().hasIpv6Header());
    EXPECT_EQ(ipv4.view().ipv6Source(), Ipv6Address{});
    // The version still says IPv6, but one byte of the 40-byte header is missing, and that is
    // enough to make the addresses unreadable.
    const Frame shortened(cut(builders::ipv6UdpFrame({}), 14 + 39), false);
    EXPECT_FALSE(shortened.view().hasIpv6Header());
    EXPECT_EQ(shortened.view().ipv6Destination(), Ipv6Address{});
}

// Every truncation of chained fragments with every Payload Length near the frame's end: no read
// outside the frame (its block is exactly sized), and a fragment found lies with its payload
// within the layer-3 bytes and within the Payload Length.
TEST(Ipv6FragmentView, ShortAndLyingFramesStayWithinTheirBytes) {
    const Bytes payload = builders::patternBytes(16);
    std::vector<Bytes> frames;
    const std::vector<std::vector<Ipv6Extension>> chains = {
        {}, {{kHopByHop, 0}}, {{kDestination, 1}, {kRouting, 0}}, {{kRouting, 255}}};
    for (const auto& chain : chains) {
        for (const int delta : {-9, -1, 0, 1, 8, 0xFFFF}) {
            Ipv6FragmentSpec fragmentFields = withChain(chain);
            const Bytes honest = builders::ipv6Fragment(payload, 8, true, fragmentFields);
            // The honest frame is untagged, so taking off 14 Ethernet and 40 IPv6 bytes leaves its
            // true Payload Length: 8 + 16 = 24 without extensions. The delta then moves the
            // claimed length away from it, for example to 15 with -9.
            const int length = static_cast<int>(honest.size()) - 14 - 40 + delta;
            fragmentFields.ip.payloadLength = static_cast<uint16_t>(length < 0 ? 0 : length);
            frames.push_back(
                builders::ipv6Fragment(payload, 8, true, fragmentFields, {Tagging::kVlan}));
        }
    }
    for (const Bytes& full : frames) {
        for (std::size_t size = 0; size <= full.size(); ++size) {
            // The same bytes are viewed both ways; with an FCS the last four no longer belong to
            // layer 3, which moves the end that the search must respect.
            for (const bool fcs : {false, true}) {
                const Frame frame(cut(full, size), fcs);
                const IpView ip = frame.view();
                const Ipv6Fragment f = findIpv6Fragment(ip);
                // Most truncations end here. They still matter, because the search has already run
                // over the shortened block.
                if (!f.found) continue;
                // The end is computed from the frame's own Payload Length field. Bytes 4 and 5 may
                // be read only because a fragment was found, which requires a whole fixed header.
                const uint64_t end = 40 + (uint64_t{ip.l3()[4]} << 8 | ip.l3()[5]);
                EXPECT_LE(end, ip.l3Length());
                EXPECT_GE(f.payloadOffset, 48u);
                // The payload must reach exactly to the claimed end. Without extensions and with
                // delta -9 the end is 40 + 15 = 55, so a payload at 48 has 7 bytes.
                EXPECT_EQ(f.payloadOffset + f.payloadLength, end);
            }
        }
    }
}

}  // namespace
}  // namespace wexlor
