// The header queries of the frame views (locateLayer3 and IpView) over a table of frames: plain,
// tagged, IPv6, non-IP, with an AH, with options, padded, with and without FCS, and frames that
// are too short for what their headers claim.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builders/ip.h"
#include "frames/frame_layout.h"
#include "frames/ip_view.h"
#include "heap_frame.h"

namespace wexlor {
namespace {

using builders::Bytes;
using builders::EthernetSpec;
using builders::Ipv4Spec;
using builders::Ipv6Spec;
using builders::Tagging;
using builders::UdpSpec;
using test::cut;
using test::Frame;

// What a query answers when the header it reads is not there.
const std::string kAbsent = "absent";

// Everything the views say about a frame. Positions are offsets from the layer-3 start.
struct Answers {
    // The type field behind the two addresses, so a tagged frame shows its outer tag here (0x8100
    // or 0x88A8). It stays 0 when the frame is too short for an Ethernet header.
    uint16_t etherType = 0;
    // The type behind the tags, which decides how layer 3 is read. It equals etherType in an
    // untagged frame, and also when the tag is cut before its inner type.
    uint16_t effectiveEtherType = 0;
    // Counts the fill bytes of a padded frame but neither the tags nor the FCS.
    uint64_t l3Length = 0;
    uint16_t identification = 0;
    uint32_t fragmentOffset = 0;
    bool fragment = false;
    bool moreFragments = false;
    bool dontFragment = false;
    std::string destination = kAbsent;
    // These have no kAbsent default: readAll() writes all six through layoutAnswers, and the
    // expected values get them from ipv4Udp() or noIpHeader().
    std::string protocol, protocolPastAh;
    std::string payloadLength, payloadLengthPastAh;
    std::string transportHeader, transportHeaderPastAh;
    std::string udpHeader = kAbsent, udpLength = kAbsent;
    // The IPv4 fragment payload the padding rule gives: Total Length in a minimum-size frame.
    uint64_t fragmentPayloadLength = 0;
};

// Puts each query to one view and keeps the answers as numbers and text. Nothing in the result
// points into the frame's block, so it may outlive a temporary Frame, as in AnswersOfEveryQuery.
Answers readAll(const Frame& frame) {
    const IpView ip = frame.view();
    Answers a;
    a.etherType = frame.layout.etherType;
    a.effectiveEtherType = frame.layout.effectiveEtherType;
    a.l3Length = ip.l3Length();
    a.identification = ip.ipv4Identification();
    a.fragmentOffset = ip.fragmentOffset();
    a.fragment = ip.isFragment();
    a.moreFragments = ip.moreFragments();
    a.dontFragment = ip.dontFragment();
    // A header size of 0 stands for no readable IPv4 header; the destination then stays kAbsent,
    // as it does for IPv6.
    if (ip.ipv4HeaderSize() != 0) {
        const auto d = ip.ipv4Destination();
        a.destination = std::to_string(d[0]) + "." + std::to_string(d[1]) + "." +
                        std::to_string(d[2]) + "." + std::to_string(d[3]);
    }
    // Asks for the layout with or without looking past an AH. The other fields of an IpLayout are
    // used only when it is readable; otherwise all three answers become kAbsent together.
    const auto layoutAnswers = [&](bool skip, std::string& protocol, std::string& payload,
                                   std::string& transport) {
        const IpLayout layout = ip.layout(skip);
        protocol = layout.readable ? std::to_string(layout.protocol) : kAbsent;
        payload = layout.readable ? std::to_string(layout.payloadLength) : kAbsent;
        transport = layout.readable ? std::to_string(layout.transportOffset) : kAbsent;
    };
    layoutAnswers(false, a.protocol, a.payloadLength, a.transportHeader);
    layoutAnswers(true, a.protocolPastAh, a.payloadLengthPastAh, a.transportHeaderPastAh);
    // 0 can mean "no UDP header" because a real one lies behind an IP header, at offset 20 or
    // more.
    if (const uint64_t udp = ip.udpHeaderOffset(); udp != 0) {
        a.udpHeader = std::to_string(udp);
        a.udpLength = std::to_string(ip.udpPayload().udpLength);
    }
    a.fragmentPayloadLength = ip.ipv4FragmentPayloadLength();
    return a;
}

// One row of the table. hasFcs must agree with what the frame was built with: it alone tells the
// views whether the last four bytes are an FCS or layer-3 bytes.
struct Case {
    const char* name;
    Bytes frame;
    bool hasFcs;
    Answers expected;
};

// Answers of an unfragmented IPv4 UDP frame with a 20-byte header and `l3` layer-3 bytes.
Answers ipv4Udp(uint16_t outer, uint64_t l3, uint16_t udpLength) {
    // For example, a 12-byte payload gives l3 = 20 + 8 + 12 = 40 and udpLength = 8 + 12 = 20.
    // Cases that differ start from this and overwrite fields.
    Answers a;
    a.etherType = outer;
    a.effectiveEtherType = 0x0800;
    a.l3Length = l3;
    // This identification and the destination below are what the builders write when a spec leaves
    // them alone, so they have to change together with the builders' defaults.
    a.identification = 0x1234;
    a.destination = "198.51.100.2";
    a.protocol = a.protocolPastAh = "17";
    // l3 is unsigned and must be at least 20 here, or the difference wraps to a huge number.
    a.payloadLength = a.payloadLengthPastAh = std::to_string(l3 - 20);
    a.transportHeader = a.transportHeaderPastAh = "20";
    a.udpHeader = "20";
    a.udpLength = std::to_string(udpLength);
    a.fragmentPayloadLength = l3 - 20;
    return a;
}

// Answers of a frame that is not IP, or whose IP header is not all within its layer-3 bytes.
Answers noIpHeader(uint16_t outer, uint16_t effective, uint64_t l3) {
    // The fields not set here keep their defaults: identification, fragment offset, flags and
    // fragment payload length are 0 or false even where some of the header's bytes are in the
    // frame. The IPv6 cases start from this too, since those fields are IPv4's.
    Answers a;
    a.etherType = outer;
    a.effectiveEtherType = effective;
    a.l3Length = l3;
    a.protocol = a.protocolPastAh = kAbsent;
    a.payloadLength = a.payloadLengthPastAh = kAbsent;
    a.transportHeader = a.transportHeaderPastAh = kAbsent;
    return a;
}
// For untagged frames, where the outer and the effective type are the same.
Answers unreadableIp(uint16_t effective, uint64_t l3) {
    return noIpHeader(effective, effective, l3);
}

// Answers of a readable IPv4 header of `l3` layer-3 bytes behind which no UDP header lies.
Answers withoutUdp(Answers a, uint64_t l3) {
    // Leaves payloadLength and payloadLengthPastAh as they came, so a caller passing an `l3` other
    // than the one `a` was made with must set them itself.
    a.l3Length = l3;
    a.udpHeader = a.udpLength = kAbsent;
    a.fragmentPayloadLength = l3 - 20;
    return a;
}

// The offset is in bytes, while the header stores it in units of eight, so it should be a multiple
// of 8: 1480 is stored as 185.
Ipv4Spec fragmentSpec(uint32_t offset, bool more, bool df = false, bool reserved = false) {
    Ipv4Spec ip;
    ip.fragmentOffset = offset;
    ip.moreFragments = more;
    ip.dontFragment = df;
    ip.reservedFlag = reserved;
    return ip;
}

// Builds the table. Most groups make one Answers and derive the next from it, so changing a base
// answer also changes the cases further down that copy it.
std::vector<Case> cases() {
    const Bytes payload12 = builders::patternBytes(12);
    const Bytes udp12 = builders::udpDatagram(payload12);
    std::vector<Case> list;
    // Takes frame and answers by value and moves those copies into the list, so a caller's Answers
    // can still serve as the base of a later case.
    auto add = [&](const char* name, Bytes frame, bool fcs, Answers expected) {
        list.push_back({name, std::move(frame), fcs, std::move(expected)});
    };

    add("IPv4 UDP", builders::ipv4UdpFrame(payload12), false, ipv4Udp(0x0800, 40, 20));
    // Four bytes longer than the frame above with the same answers: the FCS must not show up in
    // the layer-3 length or in any payload length.
    add("IPv4 UDP with FCS",
        builders::ipv4UdpFrame(payload12, {}, {}, {Tagging::kNone, 1, 2, false, true}), true,
        ipv4Udp(0x0800, 40, 20));
    // The tag moves the layer-3 start by four bytes. Offsets count from that start, so only the
    // outer type differs from the untagged case.
    add("IPv4 behind 802.1Q", builders::ipv4UdpFrame(payload12, {}, {}, {Tagging::kVlan}), false,
        ipv4Udp(0x8100, 40, 20));
    add("IPv4 behind 802.1Q with FCS",
        builders::ipv4UdpFrame(payload12, {}, {}, {Tagging::kVlan, 10, 20, false, true}), true,
        ipv4Udp(0x8100, 40, 20));
    add("IPv4 behind 802.1ad", builders::ipv4UdpFrame(payload12, {}, {}, {Tagging::kServiceVlan}),
        false, ipv4Udp(0x88A8, 40, 20));

    // A 28-byte datagram in a minimum-size frame: the fill bytes count as IP payload, the FCS
    // not; the fragment payload ends at Total Length.
    {
        // 60 bytes less the 14 of the Ethernet header leave 46, of which 28 are the datagram and
        // 18 fill. payloadLength is thus 46 - 20 = 26, but the fragment payload is 28 - 20 = 8.
        Answers padded = ipv4Udp(0x0800, 46, 8);
        padded.fragmentPayloadLength = 8;
        add("padded minimum-size frame without FCS",
            builders::ipv4UdpFrame({}, {}, {}, {Tagging::kNone, 1, 2, true, false}), false, padded);
        add("padded minimum-size frame with FCS",
            builders::ipv4UdpFrame({}, {}, {}, {Tagging::kNone, 1, 2, true, true}), true, padded);
        // With tag and FCS the frame has 64 bytes: 64 - 14 - 4 - 4 = 42 layer-3 bytes, 14 of them
        // fill.
        Answers tagged = ipv4Udp(0x8100, 42, 8);
        tagged.fragmentPayloadLength = 8;
        add("padded minimum-size frame behind 802.1Q with FCS",
            builders::ipv4UdpFrame({}, {}, {}, {Tagging::kVlan, 10, 20, true, true}), true, tagged);
        // A tag added on the way to a frame of the minimum size: 64 bytes, the fill still fill.
        Bytes retagged = builders::ipv4UdpFrame({}, {}, {}, {Tagging::kNone, 1, 2, true, false});
        // Offset 12 is right behind the two six-byte addresses. The old type field moves back and
        // becomes the one behind the tag.
        retagged.insert(retagged.begin() + 12, {0x81, 0x00, 0x00, 0x0A});
        // 60 + 4 bytes less 14 + 4 of headers: still 46 layer-3 bytes. The padding rule therefore
        // has to allow for the tag, as a plain limit of 60 bytes on the frame would miss this one.
        Answers retaggedAnswers = ipv4Udp(0x8100, 46, 8);
        retaggedAnswers.fragmentPayloadLength = 8;
        add("minimum-size frame tagged afterwards", retagged, false, retaggedAnswers);
        // This tagging puts two tags in front of the IP header: 60 - 14 - 8 = 38 layer-3 bytes, 10
        // of them fill.
        Answers twoTags = ipv4Udp(0x88A8, 38, 8);
        twoTags.fragmentPayloadLength = 8;
        add("padded minimum-size frame behind 802.1ad",
            builders::ipv4UdpFrame({}, {}, {}, {Tagging::kServiceVlan, 10, 20, true, false}), false,
            twoTags);
        // One byte more than the minimum size: the bytes behind Total Length are the
        // fragment's, however short Total Length is.
        Bytes longer = builders::ipv4UdpFrame({}, {}, {}, {Tagging::kNone, 1, 2, true, false});
        longer.push_back(0);
        // The fragment payload is left at 47 - 20 = 27, where Total Length would give 8.
        Answers notPadding = ipv4Udp(0x0800, 47, 8);
        add("one byte above the minimum size", longer, false, notPadding);
        // A Total Length shorter than the IPv4 header is not believed.
        Ipv4Spec lying;
        // One less than the 20-byte header. Taking the header off would go below zero, so the
        // expected fragment payload is what the frame holds, 46 - 20 = 26.
        lying.totalLength = 19;
        add("padded frame whose Total Length is below its header",
            builders::ipv4UdpFrame({}, lying, {}, {Tagging::kNone, 1, 2, true, false}), false,
            ipv4Udp(0x0800, 46, 8));
    }
    {
        Ipv4Spec ip;
        ip.ihl = 6;
        // An IHL of 6 means 24 header bytes, so 24 + 20 = 44. ipv4Udp() reckons with 20 header
        // bytes, which is why the lengths and offsets below are replaced.
        Answers a = ipv4Udp(0x0800, 44, 20);
        a.payloadLength = a.payloadLengthPastAh = "20";
        a.transportHeader = a.transportHeaderPastAh = a.udpHeader = "24";
        a.fragmentPayloadLength = 20;
        add("IPv4 with IHL 6", builders::ipv4UdpFrame(payload12, ip), false, a);
    }
    {
        Ipv4Spec ip;
        ip.protocol = builders::kProtocolTcp;
        // 20 bytes of IP header, 20 of TCP header and 12 of payload.
        Answers a = withoutUdp(ipv4Udp(0x0800, 52, 0), 52);
        a.protocol = a.protocolPastAh = "6";
        add("IPv4 TCP",
            builders::encapsulate(0x0800,
                                  builders::ipv4Packet(ip, builders::tcpSegment(payload12))),
            false, a);
    }
    {
        Ipv4Spec ip;
        ip.protocol = 1;  // ICMP
        Answers a = withoutUdp(ipv4Udp(0x0800, 28, 0), 28);
        a.protocol = a.protocolPastAh = "1";
        add("IPv4 ICMP",
            builders::encapsulate(0x0800, builders::ipv4Packet(ip, builders::patternBytes(8))),
            false, a);
    }

    // One AH of Payload Len 4, that is 24 bytes, behind the IPv4 header.
    {
        Ipv4Spec ip;
        ip.protocol = builders::kProtocolAuthHeader;
        // 20 + 24 + 20 = 64. Without looking past the AH the payload is 44 bytes at offset 20;
        // past it, 20 bytes at offset 44. The fragment payload stays 44, because the AH is part of
        // what a fragment carries.
        Answers a = ipv4Udp(0x0800, 64, 20);
        a.protocol = "51";
        a.payloadLength = "44";
        a.payloadLengthPastAh = "20";
        a.transportHeaderPastAh = a.udpHeader = "44";
        add("IPv4 AH UDP",
            builders::encapsulate(0x0800,
                                  builders::ipv4Packet(ip, builders::authHeader(17, 4, udp12))),
            false, a);

        // 20 + 24 + 32 = 76. The transport offset past the AH stays 44 from the copy, though no
        // UDP header lies there.
        Answers tcp = withoutUdp(a, 76);
        tcp.protocolPastAh = "6";
        tcp.payloadLength = "56";
        tcp.payloadLengthPastAh = "32";
        add("IPv4 AH TCP",
            builders::encapsulate(
                0x0800, builders::ipv4Packet(
                            ip, builders::authHeader(6, 4, builders::tcpSegment(payload12)))),
            false, tcp);

        // Only one AH is looked past.
        Answers twice = withoutUdp(a, 88);
        // Past the first AH comes the second, of 24 bytes, and then the datagram: 24 + 20 = 44.
        // The UDP header at offset 68 is not found.
        twice.protocolPastAh = "51";
        twice.payloadLength = "68";
        twice.payloadLengthPastAh = "44";
        add("IPv4 AH AH UDP",
            builders::encapsulate(
                0x0800, builders::ipv4Packet(
                            ip, builders::authHeader(51, 4, builders::authHeader(17, 4, udp12)))),
            false, twice);
    }

    {
        // 40 header bytes and a 20-byte datagram.
        Answers a = noIpHeader(0x86DD, 0x86DD, 60);
        a.protocol = a.protocolPastAh = "17";
        a.payloadLength = a.payloadLengthPastAh = "20";
        a.transportHeader = a.transportHeaderPastAh = a.udpHeader = "40";
        a.udpLength = "20";
        add("IPv6 UDP", builders::encapsulate(0x86DD, builders::ipv6Packet({}, udp12)), false, a);

        // The same datagram lies at offset 40, but Next Header is 0 and not 17, so it must not be
        // taken for UDP.
        Answers hopByHop = a;
        hopByHop.protocol = hopByHop.protocolPastAh = "0";
        hopByHop.udpHeader = hopByHop.udpLength = kAbsent;
        add("IPv6 hop-by-hop options are not walked",
            builders::encapsulate(0x86DD, builders::ipv6Packet({0, {}}, udp12)), false, hopByHop);

        Answers ah = a;
        // 40 + 24 + 20 = 84; the UDP header moves to 40 + 24 = 64.
        ah.l3Length = 84;
        ah.protocol = "51";
        ah.payloadLength = "44";
        ah.transportHeaderPastAh = ah.udpHeader = "64";
        add("IPv6 AH UDP",
            builders::encapsulate(
                0x86DD, builders::ipv6Packet({51, {}}, builders::authHeader(17, 4, udp12))),
            false, ah);

        // The Payload Length is read as it stands; below the AH size it gives 0.
        Answers lying = ah;
        // 8 less the 24 bytes of the AH would wrap. Only the lengths suffer: the UDP header is
        // still found at 64, from the bytes the frame holds.
        lying.payloadLength = "8";
        lying.payloadLengthPastAh = "0";
        add("IPv6 whose Payload Length is smaller than its AH",
            builders::encapsulate(
                0x86DD, builders::ipv6Packet({51, 8}, builders::authHeader(17, 4, udp12))),
            false, lying);

        // One byte short of the 40-byte header.
        add("IPv6 header cut short",
            cut(builders::encapsulate(0x86DD, builders::ipv6Packet({}, {})), 14 + 39), false,
            unreadableIp(0x86DD, 39));
    }

    add("ARP", builders::encapsulate(0x0806, builders::arpRequest()), false,
        noIpHeader(0x0806, 0x0806, 28));
    add("ARP behind 802.1Q",
        builders::encapsulate(0x0806, builders::arpRequest(), {Tagging::kVlan}), false,
        noIpHeader(0x8100, 0x0806, 28));
    add("frame shorter than an Ethernet header", Bytes(10, 0x08), false, noIpHeader(0, 0, 0));
    // 16 bytes end in the middle of the tag, before the inner type, so the tag's own type is also
    // the effective one and there is no layer 3.
    add("802.1Q tag cut short",
        cut(builders::ipv4UdpFrame(payload12, {}, {}, {Tagging::kVlan}), 16), false,
        noIpHeader(0x8100, 0x8100, 0));

    // Fragment fields.
    {
        // Expects the UDP header at offset 20 even for a nonzero fragment offset: the UDP queries
        // do not look at the fragment fields. Code that needs a real UDP header has to check the
        // fragment offset itself, as a later fragment has payload bytes there.
        auto fragment = [&](const char* name, Ipv4Spec ip, uint32_t offset, bool isFragment,
                            bool mf, bool df) {
            Answers a = ipv4Udp(0x0800, 40, 20);
            a.fragmentOffset = offset;
            a.fragment = isFragment;
            a.moreFragments = mf;
            a.dontFragment = df;
            add(name, builders::ipv4UdpFrame(payload12, ip), false, a);
        };
        // Offset 0 is a fragment only because more follow; the last fragment below is one only
        // because of its offset. isFragment() has to test both.
        fragment("first fragment", fragmentSpec(0, true), 0, true, true, false);
        fragment("middle fragment", fragmentSpec(1480, true), 1480, true, true, false);
        fragment("last fragment", fragmentSpec(2960, false), 2960, true, false, false);
        // The offset field has 13 bits, so 0x1FFF units of eight bytes, or 65528, is its largest
        // value.
        fragment("largest offset", fragmentSpec(8 * 0x1FFF, false), 8 * 0x1FFF, true, false, false);
        fragment("DF alone is no fragment", fragmentSpec(0, false, true), 0, false, false, true);
        fragment("DF fragment", fragmentSpec(8, true, true), 8, true, true, true);
        fragment("reserved bit alone is no fragment", fragmentSpec(0, false, false, true), 0, false,
                 false, false);
    }

    // Frames too short for their headers, and headers whose lengths lie.
    {
        // Offset 8 and the more-fragments flag are set so that a query reading a header it should
        // reject would answer something other than the expected zeros.
        const Bytes full = builders::ipv4UdpFrame(payload12, fragmentSpec(8, true));
        add("IPv4 header cut at 19 bytes", cut(full, 14 + 19), false, unreadableIp(0x0800, 19));
        add("IPv4 with no bytes behind the EtherType", cut(full, 14), false,
            unreadableIp(0x0800, 0));
        // The destination address and everything behind it would be the FCS.
        add("IPv4 header reaching into the FCS",
            builders::encapsulate(0x0800, cut(builders::ipv4Packet({}, {}), 16),
                                  {Tagging::kNone, 1, 2, false, true}),
            true, unreadableIp(0x0800, 16));

        // An IHL of 4 means 16 bytes, below the 20 of the smallest IPv4 header. The bytes are all
        // there, so l3Length stays 40 while the header counts as unreadable.
        Ipv4Spec ihl4 = fragmentSpec(8, true);
        ihl4.ihl = 4;
        add("IPv4 with IHL 4", builders::ipv4UdpFrame(payload12, ihl4), false,
            unreadableIp(0x0800, 40));
        Ipv4Spec ihl0 = ihl4;
        ihl0.ihl = 0;
        add("IPv4 with IHL 0", builders::ipv4UdpFrame(payload12, ihl0), false,
            unreadableIp(0x0800, 40));
        // An IHL of 15 means 60 bytes, and the cut leaves 59.
        Ipv4Spec ihl15 = fragmentSpec(8, true);
        ihl15.ihl = 15;
        add("IPv4 with IHL 15 beyond the frame",
            cut(builders::ipv4UdpFrame(payload12, ihl15), 14 + 59), false,
            unreadableIp(0x0800, 59));

        // A header that fills the layer-3 bytes exactly is readable; the UDP header is missing.
        Answers bare = withoutUdp(ipv4Udp(0x0800, 20, 0), 20);
        add("IPv4 header alone", builders::encapsulate(0x0800, builders::ipv4Packet({}, {})), false,
            bare);
        // 27 - 20 leaves 7 bytes where a UDP header needs 8. The IP layout is still readable, with
        // its transport offset at 20.
        Answers cutUdp = withoutUdp(bare, 27);
        cutUdp.payloadLength = cutUdp.payloadLengthPastAh = "7";
        add("UDP header cut at 7 bytes", cut(builders::ipv4UdpFrame(payload12), 14 + 27), false,
            cutUdp);
        add("UDP header cut by the FCS",
            builders::encapsulate(0x0800, cut(builders::ipv4Packet({}, udp12), 27),
                                  {Tagging::kNone, 1, 2, false, true}),
            true, cutUdp);

        // The UDP Length is reported as it stands; udpPayload() bounds it by the frame.
        UdpSpec longUdp;
        longUdp.length = 1000;
        add("UDP Length beyond the frame", builders::ipv4UdpFrame(payload12, {}, longUdp), false,
            ipv4Udp(0x0800, 40, 1000));

        Ipv4Spec ah;
        ah.protocol = builders::kProtocolAuthHeader;
        const Bytes ahFrame = builders::encapsulate(
            0x0800, builders::ipv4Packet(ah, builders::authHeader(17, 4, udp12)));
        // Answers when the IPv4 header is whole but the AH is not: the plain layout is readable
        // and names protocol 51, the one past the AH is not readable at all.
        auto ahCut = [](uint64_t l3) {
            Answers a = withoutUdp(ipv4Udp(0x0800, 20, 0), l3);
            a.protocol = "51";
            a.payloadLength = std::to_string(l3 - 20);
            a.protocolPastAh = a.payloadLengthPastAh = a.transportHeaderPastAh = kAbsent;
            return a;
        };
        // The AH would end at 20 + 24 = 44, one byte further.
        add("AH running past the frame", cut(ahFrame, 14 + 43), false, ahCut(43));
        // Here even the AH's length byte, its second, is missing, so its size cannot be read.
        add("AH cut after its first byte", cut(ahFrame, 14 + 21), false, ahCut(21));
        // An AH that ends exactly at the frame's end leaves no room for the UDP header.
        Answers ahExact = ahCut(44);
        // Offset 44 equals the layer-3 length: a transport offset may point just behind the last
        // byte, with a payload length of 0.
        ahExact.protocolPastAh = "17";
        ahExact.payloadLengthPastAh = "0";
        ahExact.transportHeaderPastAh = "44";
        add("AH filling the frame", cut(ahFrame, 14 + 44), false, ahExact);
    }
    return list;
}

// Compares field by field so that a failure names the query as well as the case. A field added to
// Answers is tested only once it is also filled in readAll() and compared here.
TEST(IpView, AnswersOfEveryQuery) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const Answers got = readAll(Frame(c.frame, c.hasFcs));
        const Answers& want = c.expected;
        EXPECT_EQ(got.etherType, want.etherType);
        EXPECT_EQ(got.effectiveEtherType, want.effectiveEtherType);
        EXPECT_EQ(got.l3Length, want.l3Length);
        EXPECT_EQ(got.identification, want.identification);
        EXPECT_EQ(got.fragmentOffset, want.fragmentOffset);
        EXPECT_EQ(got.fragment, want.fragment);
        EXPECT_EQ(got.moreFragments, want.moreFragments);
        EXPECT_EQ(got.dontFragment, want.dontFragment);
        EXPECT_EQ(got.destination, want.destination);
        EXPECT_EQ(got.protocol, want.protocol);
        EXPECT_EQ(got.protocolPastAh, want.protocolPastAh);
        EXPECT_EQ(got.payloadLength, want.payloadLength);
        EXPECT_EQ(got.payloadLengthPastAh, want.payloadLengthPastAh);
        EXPECT_EQ(got.transportHeader, want.transportHeader);
        EXPECT_EQ(got.transportHeaderPastAh, want.transportHeaderPastAh);
        EXPECT_EQ(got.udpHeader, want.udpHeader);
        EXPECT_EQ(got.udpLength, want.udpLength);
        EXPECT_EQ(got.fragmentPayloadLength, want.fragmentPayloadLength);
    }
}

TEST(IpView, FieldsAreReadFromTheHeaderBytes) {
    // 0x1A08 is 833 units of eight, stored as 0x0341 beside the more-fragments bit. Both bytes are
    // nonzero, so swapped bytes or a flag left in the offset would show.
    Ipv4Spec ip = fragmentSpec(0x1A08, true);
    ip.identification = 0xBEEF;
    ip.protocol = 0x84;
    ip.source = {192, 0, 2, 77};
    ip.destination = {203, 0, 113, 255};
    const Frame frame(builders::ipv4UdpFrame({}, ip), false);
    const IpView view = frame.view();
    EXPECT_EQ(view.ipv4Identification(), 0xBEEF);
    EXPECT_EQ(view.ipv4Protocol(), 0x84);
    EXPECT_EQ(view.ipv4Source(), (std::array<uint8_t, 4>{192, 0, 2, 77}));
    // The first address byte is the highest of the word: 192, 0, 2, 77 are C0, 00, 02, 4D.
    EXPECT_EQ(view.ipv4SourceWord(), 0xC000024Du);
    EXPECT_EQ(view.ipv4Destination(), (std::array<uint8_t, 4>{203, 0, 113, 255}));
    EXPECT_EQ(view.ipv4DestinationWord(), 0xCB0071FFu);
    EXPECT_EQ(view.fragmentOffset(), 0x1A08u);
}

// The UDP payload that the UDP Length gives, against the bytes the frame holds behind the UDP
// header (12 here).
TEST(IpView, UdpPayloadFollowsTheUdpLength) {
    using State = UdpPayload::State;
    struct LengthCase {
        uint16_t udpLength;
        State state;
        uint64_t size;
    };
    // A UDP Length counts its own 8 header bytes: 20 asks for exactly the 12 there are, 21 for one
    // too many. Lengths below 8 count as empty instead of wrapping, and a payload cut short has
    // size 0, not the part that is there.
    const LengthCase lengths[] = {
        {0, State::kEmpty, 0},     {8, State::kEmpty, 0},     {9, State::kPresent, 1},
        {20, State::kPresent, 12}, {21, State::kCutShort, 0}, {0xFFFF, State::kCutShort, 0},
    };
    for (const LengthCase& c : lengths) {
        SCOPED_TRACE(c.udpLength);
        UdpSpec udp;
        udp.length = c.udpLength;
        const Frame frame(builders::ipv4UdpFrame(builders::patternBytes(12), {}, udp), false);
        const UdpPayload payload = frame.view().udpPayload();
        EXPECT_EQ(payload.state, c.state);
        // Offset and length are reported in all the states that have a UDP header, not just when
        // the payload is present.
        EXPECT_EQ(payload.udpOffset, 20u);
        EXPECT_EQ(payload.udpLength, c.udpLength);
        EXPECT_EQ(payload.size, c.size);
        if (c.state == State::kPresent) {
            // 20 bytes of IP header and 8 of UDP header. The pointers lead into the block that
            // `frame` owns, so they stay valid after the temporary views are gone.
            EXPECT_EQ(payload.bytes, frame.view().l3() + 28);
        }
    }
    const Frame arp(builders::encapsulate(0x0806, builders::arpRequest()), false);
    EXPECT_EQ(arp.view().udpPayload().state, State::kNoUdp);
}

// Every truncation of frames with every IHL and several AH lengths: no query reads outside the
// frame (the sanitizers watch its exactly sized block), and every position handed out leaves
// its header within the layer-3 bytes, which end before the FCS.
TEST(IpView, ShortAndLyingFramesStayWithinTheirBytes) {
    const Bytes udp = builders::udpDatagram(builders::patternBytes(20));
    std::vector<Bytes> frames;
    // An AH takes (n + 2) * 4 bytes, so these claim 8, 12, 24 and 1028.
    const uint8_t ahLengths[] = {0, 1, 4, 255};
    // Values 0 to 4 are below the smallest header, 5 is a plain one, and 6 to 15 claim 24 to 60
    // bytes.
    for (uint8_t ihl = 0; ihl < 16; ++ihl) {
        Ipv4Spec ip = fragmentSpec(8, true);
        ip.ihl = ihl;
        frames.push_back(builders::ipv4UdpFrame(builders::patternBytes(20), ip));
        ip.protocol = builders::kProtocolAuthHeader;
        for (const uint8_t ahLength : ahLengths) {
            frames.push_back(builders::encapsulate(
                0x0800, builders::ipv4Packet(ip, builders::authHeader(17, ahLength, udp)),
                {Tagging::kServiceVlan}));
        }
    }
    for (const uint8_t ahLength : ahLengths) {
        // A Payload Length of 0xFFFF claims far more than the frame holds, so only the bytes
        // present can bound the UDP payload.
        frames.push_back(builders::encapsulate(
            0x86DD, builders::ipv6Packet({51, 0xFFFF}, builders::authHeader(17, ahLength, udp)),
            {Tagging::kVlan}));
    }
    for (const Bytes& full : frames) {
        for (std::size_t size = 0; size <= full.size(); ++size) {
            // The frames are built without an FCS; with true their last four bytes are simply
            // taken for one, which moves the end of layer 3 back at each size.
            for (const bool fcs : {false, true}) {
                const Frame frame(cut(full, size), fcs);
                const IpView ip = frame.view();
                const uint64_t end = uint64_t{frame.layout.l3Offset} + ip.l3Length();
                // The FCS is taken off only when there are layer-3 bytes: a frame of under four
                // bytes would wrap the unsigned difference, and an empty layer 3 may start inside
                // the last four bytes.
                ASSERT_LE(end, frame.length - (fcs && ip.l3Length() != 0 ? 4u : 0u));
                (void)readAll(frame);
                for (const bool skip : {false, true}) {
                    const IpLayout layout = ip.layout(skip);
                    if (!layout.readable) continue;
                    // 20 is the smallest IPv4 header; an IPv6 header has 40 bytes.
                    EXPECT_GE(layout.transportOffset, 20u);
                    EXPECT_LE(layout.transportOffset, ip.l3Length());
                    // Holds for IPv4 alone, whose payload length comes from the bytes in the
                    // frame. For IPv6 it is the header's own claim, 0xFFFF here, less an AH looked
                    // past.
                    if (ip.isIpv4()) {
                        EXPECT_EQ(layout.payloadLength, ip.l3Length() - layout.transportOffset);
                    }
                }
                const UdpPayload payload = ip.udpPayload();
                if (payload.state != UdpPayload::State::kNoUdp) {
                    // All 8 bytes of the UDP header must be there, not just its start.
                    EXPECT_LE(payload.udpOffset + 8, ip.l3Length());
                }
                if (payload.state == UdpPayload::State::kPresent) {
                    EXPECT_LE(payload.bytes + payload.size, ip.l3() + ip.l3Length());
                }
                // Also asked of IPv6 frames and of those with an unreadable header, where the
                // answer is 0.
                EXPECT_LE(ip.ipv4FragmentPayloadLength(), ip.l3Length());
            }
        }
    }
}

}  // namespace
}  // namespace wexlor
