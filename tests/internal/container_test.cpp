// The reference adapter's frame containers: the Ethernet analysis, the deep copy, the container
// kinds, and the accessors as the views' queries with the adapter's errors.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "builders/ip.h"
#include "builders/record.h"
#include "builders/someip.h"
#include "frames/byte_order.h"
#include "support/reference/ethernet_container.h"
#include "support/reference/make_container.h"
#include "support/reference/someip_container.h"
#include "support/reference/someip_message.h"
#include "support/reference/someip_parser.h"

namespace wexlor {
namespace {

using builders::Bytes;

// A frame of `length` bytes whose bytes 12.. hold the given tag identifiers and EtherTypes.
Bytes frameWithTypes(std::initializer_list<uint16_t> types, uint32_t length) {
    // Bytes not filled below stay 0, so a layout case can leave a type out and expect 0 there.
    Bytes frame(length, 0);
    // Address bytes count up from 1, so byte 0 reads 1 and byte 11 reads 12 in the tests below.
    // The second bound lets a frame be shorter than its two addresses.
    for (uint32_t i = 0; i < 12 && i < length; ++i) frame[i] = static_cast<uint8_t>(i + 1);
    uint32_t at = 12;
    for (uint16_t t : types) {
        // A type is written whole or not at all: with a length of 16 the one at 12 fits, while one
        // at 16 would be dropped.
        if (at + 1 < length) {
            frame[at] = static_cast<uint8_t>(t >> 8);
            frame[at + 1] = static_cast<uint8_t>(t);
        }
        at += 4;  // a tag's identifier and control information
    }
    return frame;
}

// The container takes its own copy of the bytes, which callers rely on when they pass a temporary
// frame that dies at the end of the call.
std::unique_ptr<EthernetContainer> containerOf(const Bytes& frame, uint32_t frameKind) {
    FrameRecordHeader header;
    header.recordLength = static_cast<uint32_t>(40 + frame.size());
    header.dataLength = static_cast<uint32_t>(frame.size());
    header.frameKind = frameKind;
    return EthernetContainer::create(header, frame.data(), true);
}

// The type lists refer to arrays that live as long as the braced row they were written in. Keep
// the rows as brace-initialized locals: a LayoutCase returned from a function would leave its list
// dangling.
struct LayoutCase {
    const char* name;
    std::initializer_list<uint16_t> types;  // bytes 12-13, 16-17, 20-21
    uint32_t length;
    uint32_t frameKind;
    uint16_t effectiveEtherType;
    uint32_t l3Offset;
    uint64_t l3Length;
};

TEST(EthernetContainer, LocatesLayerThreeBehindTagsAndFcs) {
    // Kind 3 counts the whole frame, kind 0 takes 4 bytes of FCS off the end. With one tag and no
    // FCS, layer 3 starts at 14 + 4 = 18 and has 64 - 18 = 46 bytes. With two tags it starts at
    // 22, and 68 - 22 is again 46. In short frames the offset stops at the frame's end and the
    // length at 0: 16 bytes with FCS leave 2 behind the header, fewer than the FCS itself.
    const LayoutCase cases[] = {
        {"untagged, no FCS", {0x0800}, 60, 3, 0x0800, 14, 46},
        {"untagged, with FCS", {0x0800}, 64, 0, 0x0800, 14, 46},
        {"one 802.1Q tag", {0x8100, 0x0800}, 64, 3, 0x0800, 18, 46},
        {"802.1ad service and customer tag", {0x88A8, 0x8100, 0x86DD}, 68, 3, 0x86DD, 22, 46},
        {"two 802.1Q tags: only one is looked behind",
         {0x8100, 0x8100, 0x0800},
         64,
         3,
         0x8100,
         18,
         46},
        {"empty frame with FCS kind", {}, 0, 0, 0, 0, 0},
        {"header only, FCS kind: no FCS subtracted", {0x0800}, 14, 0, 0x0800, 14, 0},
        {"shorter than its FCS", {0x0800}, 16, 0, 0x0800, 14, 0},
        {"shorter than an Ethernet header", {}, 10, 3, 0, 10, 0},
        {"802.1Q tag cut off", {0x8100}, 16, 3, 0x8100, 16, 0},
        {"802.1ad tags cut off", {0x88A8, 0x8100}, 20, 3, 0x88A8, 20, 0},
        {"tag present, nothing behind it but the FCS", {0x8100, 0x0800}, 20, 0, 0x0800, 18, 0},
    };
    for (const LayoutCase& c : cases) {
        const Bytes frame = frameWithTypes(c.types, c.length);
        const auto container = containerOf(frame, c.frameKind);
        EXPECT_EQ(container->getEtherType(true), c.effectiveEtherType) << c.name;
        // The start is a pointer into the container's own bytes, so it is compared as a distance
        // from the first of them.
        EXPECT_EQ(container->l3Start() - container->frameData(), c.l3Offset) << c.name;
        EXPECT_EQ(container->l3Length(), c.l3Length) << c.name;
        // The layer-3 bytes never reach past the frame.
        EXPECT_LE(c.l3Offset + c.l3Length, c.length) << c.name;
    }
}

TEST(EthernetContainer, ReadsAddressesAndTheOuterEtherType) {
    const auto container = containerOf(frameWithTypes({0x8100, 0x0800}, 64), 3);
    EXPECT_EQ(container->getEtherType(false), 0x8100);
    EXPECT_EQ(container->macAddresses()[0], 1);
    EXPECT_EQ(container->macAddresses()[11], 12);
    // The payload begins right behind the 14-byte Ethernet header, so the tag counts as part of
    // it: 64 - 14 = 50, where layer 3 would have 46.
    EXPECT_EQ(container->payloadLength(), 50u);
    EXPECT_EQ(container->payloadBytes(), container->frameData() + 14);
}

TEST(EthernetContainer, CopyIsIndependentOfItsSource) {
    Bytes frame = frameWithTypes({0x8100, 0x0800}, 64);
    auto source = containerOf(frame, 0);
    frame.assign(frame.size(), 0);  // the source owns its own bytes
    auto copy = source->clone();
    const uint8_t* sourceBytes = source->frameData();
    EXPECT_NE(copy->frameData(), sourceBytes);
    // The flag is set after cloning, so it must not show up in the copy's header.
    source->addRecordFlags(WEXLOR_CONTINUATION_FLAG);
    EXPECT_EQ(copy->header().recordFlags, 0u);
    // With the source gone, what follows can be answered from the copy's own bytes alone. Its
    // layer-3 start must have moved to the new buffer, and its length is still 64 - 18 - 4 = 42.
    source.reset();
    EXPECT_EQ(copy->getEtherType(true), 0x0800);
    EXPECT_EQ(copy->l3Length(), 42u);
    EXPECT_EQ(copy->l3Start(), copy->frameData() + 18);
    EXPECT_EQ(copy->frameData()[11], 12);
}

// The counterpart of the test above: flags set before cloning travel with the copy.
TEST(EthernetContainer, CopyKeepsFlagsAlreadySet) {
    auto source = containerOf(frameWithTypes({0x0800}, 60), 3);
    source->addRecordFlags(WEXLOR_CONTINUATION_FLAG | 1);
    EXPECT_EQ(source->clone()->header().recordFlags, WEXLOR_CONTINUATION_FLAG | 1u);
}

TEST(MakeContainer, BuildsTheKindAskedFor) {
    builders::RecordSpec fields;
    fields.frame = frameWithTypes({0x0800}, 30);
    const Bytes record = builders::makeRecord(fields);

    const auto base = makeContainer(record.data(), kBaseContainerKind, true);
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->payloadLength(), 30u);  // the whole frame, no Ethernet header taken off
    Bytes out(30);
    // serialize writes into a buffer the caller has sized and returns the position one past the
    // last byte written.
    EXPECT_EQ(base->serialize(out.data()), out.data() + 30);
    EXPECT_EQ(out, fields.frame);

    const auto ethernet = makeContainer(record.data(), kEthernetContainerKind, true);
    ASSERT_NE(dynamic_cast<EthernetContainer*>(ethernet.get()), nullptr);

    const auto someIp = makeContainer(record.data(), kSomeIpContainerKind, true);
    const auto* typed = dynamic_cast<SOMEIPContainer*>(someIp.get());
    ASSERT_NE(typed, nullptr);
    // The prefix bytes start at the frame's first byte, an address byte here, while the word is
    // read big-endian from frame bytes 16 to 19.
    EXPECT_EQ(typed->someIpPrefix().bytes[0], 1);
    EXPECT_EQ(typed->someIpPrefix().word, (uint32_t{fields.frame[16]} << 24) |
                                              (uint32_t{fields.frame[17]} << 16) |
                                              (uint32_t{fields.frame[18]} << 8) | fields.frame[19]);

    // An unknown kind gives a null pointer, not an exception, so callers have to check the result.
    EXPECT_EQ(makeContainer(record.data(), 6, true), nullptr);

    // Without ownsCopy the container refers to the record's own bytes.
    const auto borrowed = makeContainer(record.data(), kEthernetContainerKind, false);
    // The frame starts 48 bytes into the record. A borrowing container points there, so the record
    // has to outlive it.
    EXPECT_EQ(borrowed->frameData(), record.data() + 48);
    EXPECT_FALSE(borrowed->ownsCopy());
}

// Five bytes fill prefix bytes 0 to 4 and the next stays 0. The word needs frame bytes 16 to 19,
// which this frame lacks, so it is 0 as well.
TEST(SOMEIPContainer, ReadsNoMoreThanAShortFrameHolds) {
    builders::RecordSpec fields;
    fields.frame = Bytes(5, 0x77);
    const Bytes record = builders::makeRecord(fields);
    const auto container = makeContainer(record.data(), kSomeIpContainerKind, true);
    const auto* typed = dynamic_cast<SOMEIPContainer*>(container.get());
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->someIpPrefix().bytes[4], 0x77);
    EXPECT_EQ(typed->someIpPrefix().bytes[5], 0);
    EXPECT_EQ(typed->someIpPrefix().word, 0u);
}

TEST(EthernetContainer, EndOfStreamKeepsNoFrameBytes) {
    FrameRecordHeader header;
    header.recordType = WEXLOR_END_OF_STREAM_TYPE;
    header.recordLength = 48;
    header.dataLength = 1000;  // claims bytes that nothing reads
    const auto eos = EthernetContainer::createEndOfStream(header);
    EXPECT_EQ(eos->frameLength(), 0u);
    EXPECT_EQ(eos->etherType(), 0);
    EXPECT_EQ(eos->l3Length(), 0u);
    // The buffer starts out as 0xAB so that the zeros expected at 48 to 55 prove those bytes were
    // written. The 56 bytes are the record length of 48 plus 8.
    Bytes out(56, 0xAB);
    EXPECT_EQ(eos->serialize(out.data()), out.data() + 56);
    for (int i = 48; i < 56; ++i) EXPECT_EQ(out[i], 0) << i;
}

// The message of the runtime_error that read throws, or "" when it answers.
template <class Read>
std::string errorOf(Read read) {
    // Another type of exception passes through and fails the test. Since "" stands for an answer,
    // an expected error must have a non-empty message.
    try {
        (void)read();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "";
}

// Each accessor answers what the view answers, or throws its fixed message exactly where the
// frame's kind says it must.
TEST(EthernetContainer, AccessorsAnswerAsTheViewsOrThrowTheirErrors) {
    const std::string notIpv4 = "Container does not contain a valid IPv4 frame";
    const std::string notIp = "Container does not contain a valid IP frame";
    const std::string notIpPacket = "Not a IP packet";
    const std::string notUdp = "Container does not contain a UDP frame";
    // An empty string means the accessor must answer. The rows below give the five errors in the
    // order of these members.
    struct Case {
        const char* name;
        Bytes frame;
        std::string ipError, transportHeaderError, udpError, ipv4Error, someIpError;
    };
    builders::Ipv4Spec tcp;
    tcp.protocol = builders::kProtocolTcp;
    builders::UdpSpec longUdp;
    // The UDP header claims more than the frame holds. The UDP accessors still answer, and the
    // error comes when the SOME/IP messages are parsed.
    longUdp.length = 1000;
    const Bytes someIp = builders::someIpMessage({});
    Bytes cutHeader = builders::ipv4UdpFrame(someIp);
    // Behind the 14-byte Ethernet header this leaves 19 bytes, one short of the smallest IPv4
    // header. The protocol can still be read, but the addresses and the transport header are
    // refused.
    cutHeader.resize(14 + 19);
    // The first check that fails picks the message: ARP is refused by the UDP accessors as not IP,
    // TCP as not UDP.
    const Case cases[] = {
        {"IPv4 UDP", builders::ipv4UdpFrame(someIp), "", "", "", "", ""},
        {"ARP", builders::encapsulate(0x0806, builders::arpRequest()), notIp, notIpPacket, notIp,
         notIpv4, notIp},
        {"IPv4 header cut short", cutHeader, "", notIpPacket, notUdp, notIpv4, notUdp},
        {"IPv4 TCP",
         builders::encapsulate(0x0800, builders::ipv4Packet(tcp, builders::tcpSegment(someIp))), "",
         "", notUdp, "", notUdp},
        {"IPv6 UDP",
         builders::encapsulate(0x86DD, builders::ipv6Packet({}, builders::udpDatagram(someIp))), "",
         "", "", notIpv4, ""},
        {"UDP Length beyond the frame", builders::ipv4UdpFrame(someIp, {}, longUdp), "", "", "", "",
         kInvalidSomeIpData},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto container = containerOf(c.frame, WEXLOR_FRAME_KIND_WITHOUT_FCS);
        const EthernetContainer& e = *container;
        // The view serves as the reference: where an accessor answers, its value must be the one
        // the view gives for the same bytes.
        const IpView ip = e.ipView();
        for (const bool skip : {false, true}) {
            EXPECT_EQ(errorOf([&] { return e.getIpProtocol(skip); }), c.ipError);
            EXPECT_EQ(errorOf([&] { return e.getTransportProtocol(skip); }), c.ipError);
            // This accessor fails in the same cases as the protocol accessors, but with a message
            // of its own.
            EXPECT_EQ(errorOf([&] { return e.getIpPayloadLength(skip); }),
                      c.ipError.empty() ? "" : notIpPacket);
            EXPECT_EQ(errorOf([&] { return e.getTransportHeader(skip); }), c.transportHeaderError);
            if (!c.ipError.empty()) continue;
            const IpLayout layout = ip.layout(skip);
            EXPECT_EQ(e.getIpProtocol(skip), layout.protocol);
            const uint8_t protocol = layout.protocol;
            // A protocol other than TCP (6) or UDP (17) is reported as 0, not as an error.
            EXPECT_EQ(e.getTransportProtocol(skip), protocol == 6 || protocol == 17 ? protocol : 0);
            EXPECT_EQ(e.getIpPayloadLength(skip), layout.payloadLength);
            if (c.transportHeaderError.empty()) {
                EXPECT_EQ(e.getTransportHeader(skip), ip.l3() + layout.transportOffset);
            }
        }
        EXPECT_EQ(errorOf([&] { return e.getUdpLength(); }), c.udpError);
        EXPECT_EQ(errorOf([&] { return e.getUdpPayload(); }), c.udpError);
        EXPECT_EQ(errorOf([&] { return e.getUdpSourcePort(); }), c.udpError);
        if (c.udpError.empty()) {
            const uint8_t* const udp = ip.l3() + ip.udpHeaderOffset();
            EXPECT_EQ(e.getUdpLength(), ip.udpPayload().udpLength);
            // A UDP header is always 8 bytes long, and its first two bytes are the source port in
            // big-endian order.
            EXPECT_EQ(e.getUdpPayload(), udp + 8);
            EXPECT_EQ(e.getUdpSourcePort(), loadBigEndian16(udp));
        }
        EXPECT_EQ(errorOf([&] { return e.getIpv4DestinationAddress(); }), c.ipv4Error);
        EXPECT_EQ(errorOf([&] { return e.getIpv4SourceAddress(); }), c.ipv4Error);
        if (c.ipv4Error.empty()) {
            EXPECT_EQ(e.getIpv4DestinationAddress(), ip.ipv4Destination());
            EXPECT_EQ(e.getIpv4SourceAddress(), ip.ipv4Source());
        }
        // Compared in every case, even for ARP and IPv6: this accessor must not throw, and gives
        // whatever the view gives.
        EXPECT_EQ(e.getIpv4FragmentPayloadLength(), ip.ipv4FragmentPayloadLength());
        EXPECT_EQ(errorOf([&] { return e.getSomeIpMessages(); }), c.someIpError);
        if (c.someIpError.empty()) {
            // The frames that get here were built around a single SOME/IP message, so exactly one
            // must be found.
            EXPECT_EQ(e.getSomeIpMessages().size(), 1u);
        }
    }
}

}  // namespace
}  // namespace wexlor
