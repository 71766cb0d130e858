// Frame containers: the Ethernet analysis, the deep copy, the container kinds.
#include <gtest/gtest.h>

#include "frames/ethernet_container.h"
#include "frames/someip_container.h"
#include "pipeline/record_split.h"
#include "support/record_builder.h"

namespace wexlor {
namespace {

using test::Bytes;

// A frame of `length` bytes whose bytes 12.. hold the given tag identifiers and EtherTypes.
Bytes frameWithTypes(std::initializer_list<uint16_t> types, uint32_t length) {
    Bytes frame(length, 0);
    for (uint32_t i = 0; i < 12 && i < length; ++i) frame[i] = static_cast<uint8_t>(i + 1);
    uint32_t at = 12;
    for (uint16_t t : types) {
        if (at + 1 < length) {
            frame[at] = static_cast<uint8_t>(t >> 8);
            frame[at + 1] = static_cast<uint8_t>(t);
        }
        at += 4;  // a tag's identifier and control information
    }
    return frame;
}

std::unique_ptr<EthernetContainer> containerOf(const Bytes& frame, uint32_t frameKind) {
    FrameRecordHeader header;
    header.recordLength = static_cast<uint32_t>(40 + frame.size());
    header.dataLength = static_cast<uint32_t>(frame.size());
    header.frameKind = frameKind;
    return EthernetContainer::create(header, frame.data(), true);
}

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
    const LayoutCase cases[] = {
        {"untagged, no FCS", {0x0800}, 60, 3, 0x0800, 14, 46},
        {"untagged, with FCS", {0x0800}, 64, 0, 0x0800, 14, 46},
        {"one 802.1Q tag", {0x8100, 0x0800}, 64, 3, 0x0800, 18, 46},
        {"802.1ad service and customer tag", {0x88A8, 0x8100, 0x86DD}, 68, 3, 0x86DD, 22, 46},
        {"two 802.1Q tags: only one is looked behind", {0x8100, 0x8100, 0x0800}, 64, 3, 0x8100, 18, 46},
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
    source->addRecordFlags(WEXLOR_CONTINUATION_FLAG);
    EXPECT_EQ(copy->header().recordFlags, 0u);
    source.reset();
    EXPECT_EQ(copy->getEtherType(true), 0x0800);
    EXPECT_EQ(copy->l3Length(), 42u);
    EXPECT_EQ(copy->l3Start(), copy->frameData() + 18);
    EXPECT_EQ(copy->frameData()[11], 12);
}

TEST(EthernetContainer, CopyKeepsFlagsAlreadySet) {
    auto source = containerOf(frameWithTypes({0x0800}, 60), 3);
    source->addRecordFlags(WEXLOR_CONTINUATION_FLAG | 1);
    EXPECT_EQ(source->clone()->header().recordFlags, WEXLOR_CONTINUATION_FLAG | 1u);
}

TEST(MakeContainer, BuildsTheKindAskedFor) {
    test::RecordSpec fields;
    fields.frame = frameWithTypes({0x0800}, 30);
    const Bytes record = test::makeRecord(fields);

    const auto base = makeContainer(record.data(), kBaseContainerKind, true);
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->payloadLength(), 30u);  // the whole frame, no Ethernet header taken off
    Bytes out(30);
    EXPECT_EQ(base->serialize(out.data()), out.data() + 30);
    EXPECT_EQ(out, fields.frame);

    const auto ethernet = makeContainer(record.data(), kEthernetContainerKind, true);
    ASSERT_NE(dynamic_cast<EthernetContainer*>(ethernet.get()), nullptr);

    const auto someIp = makeContainer(record.data(), kSomeIpContainerKind, true);
    const auto* typed = dynamic_cast<SOMEIPContainer*>(someIp.get());
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->someIpPrefix().bytes[0], 1);
    EXPECT_EQ(typed->someIpPrefix().word, (uint32_t{fields.frame[16]} << 24) | (uint32_t{fields.frame[17]} << 16) |
                                               (uint32_t{fields.frame[18]} << 8) | fields.frame[19]);

    EXPECT_EQ(makeContainer(record.data(), 6, true), nullptr);

    // Without ownsCopy the container refers to the record's own bytes.
    const auto borrowed = makeContainer(record.data(), kEthernetContainerKind, false);
    EXPECT_EQ(borrowed->frameData(), record.data() + 48);
    EXPECT_FALSE(borrowed->ownsCopy());
}

TEST(SOMEIPContainer, ReadsNoMoreThanAShortFrameHolds) {
    test::RecordSpec fields;
    fields.frame = Bytes(5, 0x77);
    const Bytes record = test::makeRecord(fields);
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
    Bytes out(56, 0xAB);
    EXPECT_EQ(eos->serialize(out.data()), out.data() + 56);
    for (int i = 48; i < 56; ++i) EXPECT_EQ(out[i], 0) << i;
}

}  // namespace
}  // namespace wexlor
