// The IP, AH and UDP header accessors of EthernetContainer, over a table of frames: plain,
// tagged, IPv6, non-IP, with an AH, with options, padded, with and without FCS, and frames that
// are too short for what their headers claim.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "frames/ethernet_container.h"
#include "support/ip_frame_builder.h"

namespace wexlor {
namespace {

using test::Bytes;
using test::EthernetSpec;
using test::Ipv4Spec;
using test::Ipv6Spec;
using test::Tagging;
using test::UdpSpec;

// The message constants carry the prefix that answer() puts before a caught message, so a case
// states a value or an exception in the same text field, and the comparison covers the wording of
// the message too.
const std::string kNotIpv4 = "throws: Container does not contain a valid IPv4 frame";
const std::string kNotIp = "throws: Container does not contain a valid IP frame";
const std::string kNotIpPacket = "throws: Not a IP packet";
const std::string kNotUdp = "throws: Container does not contain a UDP frame";

// The frame bytes do not tell whether the last four are an FCS. The header built here does, by its
// frameKind, so hasFcs has to agree with how the frame was built, unless a test wants its last
// four bytes taken for one.
std::unique_ptr<EthernetContainer> containerOf(const Bytes& frame, bool hasFcs) {
    FrameRecordHeader header;
    header.recordLength = static_cast<uint32_t>(40 + frame.size());
    header.recordType = 1;
    header.frameKind = hasFcs ? 0 : WEXLOR_FRAME_KIND_WITHOUT_FCS;
    header.dataLength = static_cast<uint32_t>(frame.size());
    return EthernetContainer::create(header, frame.data(), true);
}

// The value an accessor returns, as text, or "throws: " and the message of its runtime_error.
template <class Read>
std::string answer(Read read) {
    try {
        // Just std::runtime_error and what derives from it become text. Another exception, such as
        // std::out_of_range, which is a logic_error, leaves this function and fails the test.
        return read();
    } catch (const std::runtime_error& error) {
        return std::string("throws: ") + error.what();
    }
}

std::string offsetIn(const EthernetContainer& c, const uint8_t* position) {
    // The difference is defined only while both pointers lie in the same buffer, so position has
    // to come from this container. As text, an offset fits the fields that may hold an exception
    // instead.
    return std::to_string(position - c.l3Start());
}

// Everything the accessors say about a frame. Positions are offsets from the layer-3 start.
struct Answers {
    // The numbers and flags default to what an unreadable header must give, so the helpers below
    // set just what differs. A text field left unset is empty and matches no answer, whereas a
    // number left unset passes as an expected 0.
    uint16_t etherType = 0;
    uint16_t effectiveEtherType = 0;
    uint64_t l3Length = 0;
    uint16_t identification = 0;
    uint32_t fragmentOffset = 0;
    bool fragment = false;
    bool moreFragments = false;
    bool dontFragment = false;
    std::string destination;
    std::string protocol, protocolPastAh;
    std::string transport, transportPastAh;
    std::string payloadLength, payloadLengthPastAh;
    std::string transportHeader, transportHeaderPastAh;
    std::string udpLength, udpPayload;
};

Answers readAll(const EthernetContainer& c) {
    Answers a;
    // The calls from here to isDontFragmentSet are not wrapped in answer(): they must return for
    // any frame, however short, and an exception from one of them fails the test.
    a.etherType = c.getEtherType(false);
    a.effectiveEtherType = c.getEtherType(true);
    a.l3Length = c.l3Length();
    a.identification = c.getIpv4Identification();
    a.fragmentOffset = c.getFragmentOffset();
    a.fragment = c.isFragment();
    a.moreFragments = c.isMoreFragmentsSet();
    a.dontFragment = c.isDontFragmentSet();
    a.destination = answer([&] {
        const auto d = c.getIpv4DestinationAddress();
        return std::to_string(d[0]) + "." + std::to_string(d[1]) + "." + std::to_string(d[2]) +
               "." + std::to_string(d[3]);
    });
    // With false an AH counts as the protocol found, with true the accessor looks behind it. On a
    // frame without an AH both must agree.
    a.protocol = answer([&] { return std::to_string(c.getIpProtocol(false)); });
    a.protocolPastAh = answer([&] { return std::to_string(c.getIpProtocol(true)); });
    a.transport = answer([&] { return std::to_string(c.getTransportProtocol(false)); });
    a.transportPastAh = answer([&] { return std::to_string(c.getTransportProtocol(true)); });
    a.payloadLength = answer([&] { return std::to_string(c.getIpPayloadLength(false)); });
    a.payloadLengthPastAh = answer([&] { return std::to_string(c.getIpPayloadLength(true)); });
    a.transportHeader = answer([&] { return offsetIn(c, c.getTransportHeader(false)); });
    a.transportHeaderPastAh = answer([&] { return offsetIn(c, c.getTransportHeader(true)); });
    // The UDP accessors take no flag. The AH cases below expect them to look behind one AH by
    // themselves.
    a.udpLength = answer([&] { return std::to_string(c.getUdpLength()); });
    a.udpPayload = answer([&] { return offsetIn(c, c.getUdpPayload()); });
    return a;
}

struct Case {
    const char* name;
    Bytes frame;
    // Has to match the last member of the EthernetSpec the frame was built with, which appends the
    // FCS. The member before it asks for padding to the minimum size.
    bool hasFcs;
    Answers expected;
};

// Answers of an unfragmented IPv4 UDP frame with a 20-byte header and `l3` layer-3 bytes.
Answers ipv4Udp(uint16_t outer, uint64_t l3, uint16_t udpLength) {
    Answers a;
    a.etherType = outer;
    a.effectiveEtherType = 0x0800;
    a.l3Length = l3;
    // The identification and the destination are not passed in by the cases, so these two values
    // must stay equal to the defaults of Ipv4Spec.
    a.identification = 0x1234;
    a.destination = "198.51.100.2";
    a.protocol = a.protocolPastAh = a.transport = a.transportPastAh = "17";
    // For l3 below 20 this unsigned subtraction wraps to a huge number, so a case that passes less
    // has to overwrite both payload lengths.
    a.payloadLength = a.payloadLengthPastAh = std::to_string(l3 - 20);
    a.transportHeader = a.transportHeaderPastAh = "20";
    a.udpLength = std::to_string(udpLength);
    // The 20-byte IP header and the 8-byte UDP header: 20 + 8 = 28. A longer IP header or an AH
    // moves this, and such cases set it anew.
    a.udpPayload = "28";
    return a;
}

// Answers of a frame of a kind the accessors do not read.
Answers notIp(uint16_t outer, uint16_t effective, uint64_t l3) {
    Answers a;
    a.etherType = outer;
    a.effectiveEtherType = effective;
    a.l3Length = l3;
    a.destination = kNotIpv4;
    // The accessors do not share one message: the protocol and UDP accessors say kNotIp, the
    // payload length and transport header accessors kNotIpPacket.
    a.protocol = a.protocolPastAh = a.transport = a.transportPastAh = kNotIp;
    a.payloadLength = a.payloadLengthPastAh = kNotIpPacket;
    a.transportHeader = a.transportHeaderPastAh = kNotIpPacket;
    a.udpLength = a.udpPayload = kNotIp;
    return a;
}

// Answers of an IP frame whose IP header is not all within its layer-3 bytes.
Answers unreadableIp(uint16_t effective, uint64_t l3) {
    // What stays from notIp is that the destination address and the transport header throw, since
    // there is no position to hand out. Protocols and lengths answer 0 instead, and protocol 0 is
    // not UDP, which turns the UDP message into kNotUdp.
    Answers a = notIp(effective, effective, l3);
    a.protocol = a.protocolPastAh = a.transport = a.transportPastAh = "0";
    a.payloadLength = a.payloadLengthPastAh = "0";
    a.udpLength = a.udpPayload = kNotUdp;
    return a;
}

Ipv4Spec fragmentSpec(uint32_t offset, bool more, bool df = false, bool reserved = false) {
    Ipv4Spec ip;
    // The offset is in bytes, but the header field counts units of 8, so pass multiples of 8, up
    // to 8 * 0x1FFF = 65528.
    ip.fragmentOffset = offset;
    ip.moreFragments = more;
    ip.dontFragment = df;
    ip.reservedFlag = reserved;
    return ip;
}

// The frame is taken by value, so the caller's full frame survives and can be cut again. In calls
// on a whole untagged frame the size is written as 14 + n, the Ethernet header and n layer-3
// bytes.
Bytes cut(Bytes frame, std::size_t size) {
    frame.resize(size);
    return frame;
}

std::vector<Case> cases() {
    // These 12 bytes fix most numbers below: with the UDP header they make a datagram of 20 bytes,
    // and with a 20-byte IPv4 header 40 layer-3 bytes. Changing the size means recomputing the
    // expected answers.
    const Bytes payload12 = test::patternBytes(12);
    const Bytes udp12 = test::udpDatagram(payload12);
    std::vector<Case> list;
    auto add = [&](const char* name, Bytes frame, bool fcs, Answers expected) {
        list.push_back({name, std::move(frame), fcs, std::move(expected)});
    };

    add("IPv4 UDP", test::ipv4UdpFrame(payload12), false, ipv4Udp(0x0800, 40, 20));
    // The frame is four bytes longer than the one before, yet the layer-3 length stays 40, because
    // the FCS is not part of it.
    add("IPv4 UDP with FCS",
        test::ipv4UdpFrame(payload12, {}, {}, {Tagging::kNone, 1, 2, false, true}), true,
        ipv4Udp(0x0800, 40, 20));
    // The outer type is now that of the tag, while the effective type stays 0x0800. Offsets count
    // from the layer-3 start behind the tag, so nothing else changes.
    add("IPv4 behind 802.1Q", test::ipv4UdpFrame(payload12, {}, {}, {Tagging::kVlan}), false,
        ipv4Udp(0x8100, 40, 20));
    add("IPv4 behind 802.1Q with FCS",
        test::ipv4UdpFrame(payload12, {}, {}, {Tagging::kVlan, 10, 20, false, true}), true,
        ipv4Udp(0x8100, 40, 20));
    add("IPv4 behind 802.1ad", test::ipv4UdpFrame(payload12, {}, {}, {Tagging::kServiceVlan}),
        false, ipv4Udp(0x88A8, 40, 20));

    // A 28-byte datagram in a minimum-size frame: the fill bytes count as payload, the FCS not.
    {
        // A minimum-size frame has 60 bytes before its FCS, which leaves 60 - 14 = 46 for layer 3.
        // The payload length is thus 46 - 20 = 26, although the UDP datagram has 8 bytes: it
        // follows from the frame, not from the Total Length field.
        Answers padded = ipv4Udp(0x0800, 46, 8);
        add("padded minimum-size frame without FCS",
            test::ipv4UdpFrame({}, {}, {}, {Tagging::kNone, 1, 2, true, false}), false, padded);
        add("padded minimum-size frame with FCS",
            test::ipv4UdpFrame({}, {}, {}, {Tagging::kNone, 1, 2, true, true}), true, padded);
        // The tag takes four bytes of the 64 that the frame has with its FCS: 64 - 14 - 4 - 4 =
        // 42.
        Answers tagged = ipv4Udp(0x8100, 42, 8);
        add("padded minimum-size frame behind 802.1Q with FCS",
            test::ipv4UdpFrame({}, {}, {}, {Tagging::kVlan, 10, 20, true, true}), true, tagged);
    }
    {
        Ipv4Spec ip;
        ip.ihl = 6;
        // IHL 6 means 6 * 4 = 24 header bytes, so layer 3 has 24 + 20 = 44 bytes. The helper
        // assumes 20 header bytes, hence the four corrected positions and lengths.
        Answers a = ipv4Udp(0x0800, 44, 20);
        a.payloadLength = a.payloadLengthPastAh = "20";
        a.transportHeader = a.transportHeaderPastAh = "24";
        a.udpPayload = "32";
        add("IPv4 with IHL 6", test::ipv4UdpFrame(payload12, ip), false, a);
    }
    {
        Ipv4Spec ip;
        ip.protocol = test::kProtocolTcp;
        // 20 bytes of IP header, 20 of TCP header and 12 of payload make 52.
        Answers a = ipv4Udp(0x0800, 52, 0);
        a.protocol = a.protocolPastAh = a.transport = a.transportPastAh = "6";
        a.udpLength = a.udpPayload = kNotUdp;
        add("IPv4 TCP",
            test::encapsulate(0x0800, test::ipv4Packet(ip, test::tcpSegment(payload12))), false, a);
    }
    {
        Ipv4Spec ip;
        ip.protocol = 1;  // ICMP
        Answers a = ipv4Udp(0x0800, 28, 0);
        a.protocol = a.protocolPastAh = "1";
        // The transport protocol is not a copy of the protocol field: TCP and UDP come back as 6
        // and 17, while ICMP here and an unskipped AH below give 0.
        a.transport = a.transportPastAh = "0";
        a.udpLength = a.udpPayload = kNotUdp;
        add("IPv4 ICMP", test::encapsulate(0x0800, test::ipv4Packet(ip, test::patternBytes(8))),
            false, a);
    }

    // One AH of Payload Len 4, that is 24 bytes, behind the IPv4 header.
    {
        Ipv4Spec ip;
        ip.protocol = test::kProtocolAuthHeader;
        // Layer 3 is 20 + 24 + 20 = 64 bytes. Without skipping, the transport header is the AH at
        // 20 with 44 bytes from there on; behind the AH it is the UDP header at 44 with 20 bytes
        // left.
        Answers a = ipv4Udp(0x0800, 64, 20);
        a.protocol = "51";
        a.transport = "0";
        a.payloadLength = "44";
        a.payloadLengthPastAh = "20";
        a.transportHeaderPastAh = "44";
        a.udpPayload = "52";
        add("IPv4 AH UDP",
            test::encapsulate(0x0800, test::ipv4Packet(ip, test::authHeader(17, 4, udp12))), false,
            a);

        // The 20-byte datagram gives way to a TCP segment of 32 bytes, so both payload lengths and
        // the layer-3 length grow by 12.
        Answers tcp = a;
        tcp.protocolPastAh = tcp.transportPastAh = "6";
        tcp.payloadLength = "56";
        tcp.payloadLengthPastAh = "32";
        tcp.l3Length = 76;
        tcp.udpLength = tcp.udpPayload = kNotUdp;
        add("IPv4 AH TCP",
            test::encapsulate(
                0x0800, test::ipv4Packet(ip, test::authHeader(6, 4, test::tcpSegment(payload12)))),
            false, tcp);

        // Only one AH is looked past.
        Answers twice = a;
        // Behind the first AH, at offset 44, stands the second one, so the protocol found there is
        // again 51. The UDP accessors stop there as well and report no UDP, although a datagram
        // follows at 68.
        twice.protocolPastAh = "51";
        twice.transportPastAh = "0";
        twice.payloadLength = "68";
        twice.payloadLengthPastAh = "44";
        twice.l3Length = 88;
        twice.udpLength = twice.udpPayload = kNotUdp;
        add("IPv4 AH AH UDP",
            test::encapsulate(
                0x0800,
                test::ipv4Packet(ip, test::authHeader(51, 4, test::authHeader(17, 4, udp12)))),
            false, twice);
    }

    {
        // Built from scratch, not from ipv4Udp, because identification, fragment fields and
        // destination exist in IPv4 only: they stay 0 or throw. The fixed IPv6 header has 40
        // bytes, so layer 3 has 40 + 20 = 60.
        Answers a;
        a.etherType = a.effectiveEtherType = 0x86DD;
        a.l3Length = 60;
        a.destination = kNotIpv4;
        a.protocol = a.protocolPastAh = a.transport = a.transportPastAh = "17";
        a.payloadLength = a.payloadLengthPastAh = "20";
        a.transportHeader = a.transportHeaderPastAh = "40";
        a.udpLength = "20";
        a.udpPayload = "48";
        add("IPv6 UDP", test::encapsulate(0x86DD, test::ipv6Packet({}, udp12)), false, a);

        Answers hopByHop = a;
        // Next Header 0 is reported as it stands, and the transport header stays at 40, directly
        // behind the fixed header.
        hopByHop.protocol = hopByHop.protocolPastAh = hopByHop.transport =
            hopByHop.transportPastAh = "0";
        hopByHop.udpLength = hopByHop.udpPayload = kNotUdp;
        add("IPv6 hop-by-hop options are not walked",
            test::encapsulate(0x86DD, test::ipv6Packet({0, {}}, udp12)), false, hopByHop);

        Answers ah = a;
        // 40 + 24 + 20 = 84 bytes. The payload length behind the AH remains 20, taken over from
        // the plain IPv6 case.
        ah.l3Length = 84;
        ah.protocol = "51";
        ah.transport = "0";
        ah.payloadLength = "44";
        ah.transportHeaderPastAh = "64";
        ah.udpPayload = "72";
        add("IPv6 AH UDP",
            test::encapsulate(0x86DD, test::ipv6Packet({51, {}}, test::authHeader(17, 4, udp12))),
            false, ah);

        // The Payload Length is read as it stands; below the AH size it gives 0.
        Answers lying = ah;
        // 8 minus the 24 bytes of the AH must give 0 and not wrap. The UDP answers stay those of
        // the honest frame, since they are bounded by the layer-3 bytes and not by this field.
        lying.payloadLength = "8";
        lying.payloadLengthPastAh = "0";
        add("IPv6 whose Payload Length is smaller than its AH",
            test::encapsulate(0x86DD, test::ipv6Packet({51, 8}, test::authHeader(17, 4, udp12))),
            false, lying);

        // One byte less than the 40 of the fixed header.
        add("IPv6 header cut short",
            cut(test::encapsulate(0x86DD, test::ipv6Packet({}, {})), 14 + 39), false,
            unreadableIp(0x86DD, 39));
    }

    add("ARP", test::encapsulate(0x0806, test::arpRequest()), false, notIp(0x0806, 0x0806, 28));
    add("ARP behind 802.1Q", test::encapsulate(0x0806, test::arpRequest(), {Tagging::kVlan}), false,
        notIp(0x8100, 0x0806, 28));
    add("frame shorter than an Ethernet header", Bytes(10, 0x08), false, notIp(0, 0, 0));
    // The cut leaves the tag's own type and its two control bytes but not the EtherType behind
    // them, so the effective type falls back to the 0x8100 of the tag.
    add("802.1Q tag cut short", cut(test::ipv4UdpFrame(payload12, {}, {}, {Tagging::kVlan}), 16),
        false, notIp(0x8100, 0x8100, 0));

    // Fragment fields.
    {
        auto fragment = [&](const char* name, Ipv4Spec ip, uint32_t offset, bool isFragment,
                            bool mf, bool df) {
            // The UDP answers are the same for every offset: the accessors read a UDP header
            // behind the IP header even in a later fragment, where those bytes would really be
            // data. A caller has to check the offset first.
            Answers a = ipv4Udp(0x0800, 40, 20);
            a.fragmentOffset = offset;
            a.fragment = isFragment;
            a.moreFragments = mf;
            a.dontFragment = df;
            add(name, test::ipv4UdpFrame(payload12, ip), false, a);
        };
        fragment("first fragment", fragmentSpec(0, true), 0, true, true, false);
        fragment("middle fragment", fragmentSpec(1480, true), 1480, true, true, false);
        fragment("last fragment", fragmentSpec(2960, false), 2960, true, false, false);
        // All 13 bits of the offset field are set, so a mask that loses one, or lets a flag bit
        // in, shows here.
        fragment("largest offset", fragmentSpec(8 * 0x1FFF, false), 8 * 0x1FFF, true, false, false);
        fragment("DF alone is no fragment", fragmentSpec(0, false, true), 0, false, false, true);
        fragment("DF fragment", fragmentSpec(8, true, true), 8, true, true, true);
        fragment("reserved bit alone is no fragment", fragmentSpec(0, false, false, true), 0, false,
                 false, false);
    }

    // Frames too short for their headers, and headers whose lengths lie.
    {
        // The fragment fields are set on purpose. They lie in bytes 6 and 7, still present after
        // the cut to 19, yet the answers must be 0 and false: an incomplete header is not read in
        // part.
        const Bytes full = test::ipv4UdpFrame(payload12, fragmentSpec(8, true));
        add("IPv4 header cut at 19 bytes", cut(full, 14 + 19), false, unreadableIp(0x0800, 19));
        add("IPv4 with no bytes behind the EtherType", cut(full, 14), false,
            unreadableIp(0x0800, 0));
        // The destination address and everything behind it would be the FCS.
        add("IPv4 header reaching into the FCS",
            test::encapsulate(0x0800, cut(test::ipv4Packet({}, {}), 16),
                              {Tagging::kNone, 1, 2, false, true}),
            true, unreadableIp(0x0800, 16));

        // IHL 4 claims 16 bytes, less than the smallest IPv4 header, so the header counts as
        // unreadable although all 40 bytes are there.
        Ipv4Spec ihl4 = fragmentSpec(8, true);
        ihl4.ihl = 4;
        add("IPv4 with IHL 4", test::ipv4UdpFrame(payload12, ihl4), false,
            unreadableIp(0x0800, 40));
        Ipv4Spec ihl0 = ihl4;
        ihl0.ihl = 0;
        add("IPv4 with IHL 0", test::ipv4UdpFrame(payload12, ihl0), false,
            unreadableIp(0x0800, 40));
        Ipv4Spec ihl15 = fragmentSpec(8, true);
        ihl15.ihl = 15;
        // IHL 15 claims 60 bytes and the cut leaves 59, so a check against the fixed 20 bytes
        // alone would let it pass.
        add("IPv4 with IHL 15 beyond the frame", cut(test::ipv4UdpFrame(payload12, ihl15), 14 + 59),
            false, unreadableIp(0x0800, 59));

        // A header that fills the layer-3 bytes exactly is readable; the UDP header is missing.
        Answers bare = ipv4Udp(0x0800, 20, 0);
        bare.payloadLength = bare.payloadLengthPastAh = "0";
        bare.udpLength = bare.udpPayload = kNotUdp;
        add("IPv4 header alone", test::encapsulate(0x0800, test::ipv4Packet({}, {})), false, bare);
        Answers cutUdp = bare;
        cutUdp.l3Length = 27;
        cutUdp.payloadLength = cutUdp.payloadLengthPastAh = "7";
        add("UDP header cut at 7 bytes", cut(test::ipv4UdpFrame(payload12), 14 + 27), false,
            cutUdp);
        // With the FCS 31 bytes follow the Ethernet header, enough for the 28 of both headers;
        // without it there are 27.
        add("UDP header cut by the FCS",
            test::encapsulate(0x0800, cut(test::ipv4Packet({}, udp12), 27),
                              {Tagging::kNone, 1, 2, false, true}),
            true, cutUdp);

        // The UDP Length is reported as it stands; it is the reader's to bound by the frame.
        UdpSpec longUdp;
        longUdp.length = 1000;
        add("UDP Length beyond the frame", test::ipv4UdpFrame(payload12, {}, longUdp), false,
            ipv4Udp(0x0800, 40, 1000));

        Ipv4Spec ah;
        ah.protocol = test::kProtocolAuthHeader;
        // Common base of the three cuts below. The 0 is a placeholder: each of them sets layer-3
        // length and payload length, and the wrapped length behind the AH is replaced here. The
        // transport header without skipping stays 20, as the IP header is whole.
        Answers ahCut = ipv4Udp(0x0800, 0, 0);
        ahCut.protocol = "51";
        ahCut.transport = "0";
        ahCut.protocolPastAh = ahCut.transportPastAh = "0";
        ahCut.payloadLengthPastAh = "0";
        ahCut.transportHeaderPastAh = kNotIpPacket;
        ahCut.udpLength = ahCut.udpPayload = kNotUdp;
        const Bytes ahFrame =
            test::encapsulate(0x0800, test::ipv4Packet(ah, test::authHeader(17, 4, udp12)));
        Answers ahPastFrame = ahCut;
        // The AH ends at 20 + 24 = 44, so one byte is missing. Its Next Header byte is present but
        // must not be reported.
        ahPastFrame.l3Length = 43;
        ahPastFrame.payloadLength = "23";
        add("AH running past the frame", cut(ahFrame, 14 + 43), false, ahPastFrame);
        Answers ahOneByte = ahCut;
        // The one byte left is the Next Header; the length byte after it is gone, so the AH's size
        // cannot even be computed.
        ahOneByte.l3Length = 21;
        ahOneByte.payloadLength = "1";
        add("AH cut after its first byte", cut(ahFrame, 14 + 21), false, ahOneByte);
        // An AH that ends exactly at the frame's end leaves no room for the UDP header.
        Answers ahExact = ahCut;
        ahExact.l3Length = 44;
        ahExact.payloadLength = "24";
        // The AH is now whole, so its Next Header 17 counts and the position behind it, 44, is
        // handed out, with 0 bytes left there.
        ahExact.protocolPastAh = ahExact.transportPastAh = "17";
        ahExact.transportHeaderPastAh = "44";
        add("AH filling the frame", cut(ahFrame, 14 + 44), false, ahExact);
    }
    return list;
}

TEST(IpHeaderAccess, AnswersOfEveryAccessor) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const auto container = containerOf(c.frame, c.hasFcs);
        const Answers got = readAll(*container);
        const Answers& want = c.expected;
        // EXPECT rather than ASSERT, so one wrong accessor does not hide the others; the trace
        // names the case.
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
        EXPECT_EQ(got.transport, want.transport);
        EXPECT_EQ(got.transportPastAh, want.transportPastAh);
        EXPECT_EQ(got.payloadLength, want.payloadLength);
        EXPECT_EQ(got.payloadLengthPastAh, want.payloadLengthPastAh);
        EXPECT_EQ(got.transportHeader, want.transportHeader);
        EXPECT_EQ(got.transportHeaderPastAh, want.transportHeaderPastAh);
        EXPECT_EQ(got.udpLength, want.udpLength);
        EXPECT_EQ(got.udpPayload, want.udpPayload);
    }
}

TEST(IpHeaderAccess, FieldsAreReadFromTheHeaderBytes) {
    // 0x1A08 is 8 * 0x341, so both bytes of the offset field are non-zero and the more-fragments
    // flag sits above them. Together with 0xBEEF and the bytes 203 and 255, swapped bytes, a
    // leaking flag or sign extension would show.
    Ipv4Spec ip = fragmentSpec(0x1A08, true);
    ip.identification = 0xBEEF;
    ip.destination = {203, 0, 113, 255};
    const auto c = containerOf(test::ipv4UdpFrame({}, ip), false);
    EXPECT_EQ(c->getIpv4Identification(), 0xBEEF);
    EXPECT_EQ(c->getIpv4DestinationAddress(), (std::array<uint8_t, 4>{203, 0, 113, 255}));
    EXPECT_EQ(c->getFragmentOffset(), 0x1A08u);
}

// Every truncation of frames with every IHL and several AH lengths: no accessor reads outside
// the frame (the sanitizers watch the container's exactly sized copy), and every position handed
// out leaves its header within the layer-3 bytes.
TEST(IpHeaderAccess, ShortAndLyingFramesStayWithinTheirBytes) {
    const Bytes udp = test::udpDatagram(test::patternBytes(20));
    std::vector<Bytes> frames;
    // An AH of Payload Len n claims (n + 2) * 4 bytes: 8, 12, 24 and 1028 here, from less than the
    // fixed AH fields to far beyond the frame.
    const uint8_t ahLengths[] = {0, 1, 4, 255};
    for (uint8_t ihl = 0; ihl < 16; ++ihl) {
        // A non-zero offset with more fragments makes isFragment true once the header is readable,
        // so the check of the destination address below really runs.
        Ipv4Spec ip = fragmentSpec(8, true);
        ip.ihl = ihl;
        frames.push_back(test::ipv4UdpFrame(test::patternBytes(20), ip));
        // Changed after the plain UDP frame has been stored, so each IHL yields that frame and
        // four with an AH.
        ip.protocol = test::kProtocolAuthHeader;
        for (const uint8_t ahLength : ahLengths) {
            frames.push_back(
                test::encapsulate(0x0800, test::ipv4Packet(ip, test::authHeader(17, ahLength, udp)),
                                  {Tagging::kServiceVlan}));
        }
    }
    for (const uint8_t ahLength : ahLengths) {
        frames.push_back(test::encapsulate(
            0x86DD, test::ipv6Packet({51, 0xFFFF}, test::authHeader(17, ahLength, udp)),
            {Tagging::kVlan}));
    }
    for (const Bytes& full : frames) {
        for (std::size_t size = 0; size <= full.size(); ++size) {
            // None of these frames was built with an FCS. With true their last four bytes are
            // taken for one, which moves the layer-3 end to four bytes before the cut.
            for (const bool fcs : {false, true}) {
                const auto c = containerOf(cut(full, size), fcs);
                const uint8_t* const begin = c->l3Start();
                const uint8_t* const end = begin + c->l3Length();
                ASSERT_GE(begin, c->frameData());
                // With an FCS, layer 3 must end before it. If there are no layer-3 bytes the four
                // are not subtracted, because in a very short frame the start itself may already
                // lie within them.
                ASSERT_LE(end,
                          c->frameData() + c->frameLength() - (fcs && c->l3Length() != 0 ? 4 : 0));
                (void)readAll(*c);
                if (c->getEtherType(true) == 0x0800) {
                    EXPECT_NO_THROW((void)c->getTransportProtocol(true));
                    // An unreadable header reports no fragment, so a true answer promises that the
                    // whole header is there and the address can be read without a throw.
                    if (c->isFragment()) {
                        EXPECT_NO_THROW((void)c->getIpv4DestinationAddress());
                    }
                }
                for (const bool skip : {false, true}) {
                    // Throwing is a valid answer for a cut frame. What is checked is that a
                    // position, once handed out, is usable.
                    try {
                        const uint8_t* const transport = c->getTransportHeader(skip);
                        // 20 bytes is the smallest IPv4 header, and an IPv6 header is longer, so
                        // the bound holds for both. Equality with the end is allowed, as for a
                        // header with nothing behind it.
                        EXPECT_GE(transport, begin + 20);
                        EXPECT_LE(transport, end);
                        // The length equals the distance to the end only for IPv4. For IPv6 it
                        // comes from the Payload Length field, which these frames set to 0xFFFF.
                        if (c->getEtherType(true) == 0x0800) {
                            EXPECT_EQ(c->getIpPayloadLength(skip),
                                      static_cast<uint64_t>(end - transport));
                        }
                    } catch (const std::runtime_error&) {
                    }
                }
                try {
                    const uint8_t* const payload = c->getUdpPayload();
                    // The UDP header is the 8 bytes before the payload, so both bounds together
                    // keep it within layer 3. The payload itself may be empty or cut.
                    EXPECT_GE(payload - 8, begin);
                    EXPECT_LE(payload, end);
                    (void)c->getUdpLength();
                } catch (const std::runtime_error&) {
                }
            }
        }
    }
}

}  // namespace
}  // namespace wexlor
