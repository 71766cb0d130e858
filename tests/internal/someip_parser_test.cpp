// Splitting a byte range into SOME/IP messages: header checks, lengths against the range and
// against the message's own header, back-to-back messages, tails, and the TP header.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "builders/someip.h"
#include "support/reference/someip_parser.h"

namespace wexlor {
namespace {

using builders::Bytes;
using builders::patternBytes;
using builders::someIpMessage;
using builders::SomeIpSpec;
using builders::tpSegment;

// Builds byte ranges from message specs, or spells them out by hand, and checks how the parser
// splits them into messages or rejects them. The with... helpers make a spec, someIpMessage turns
// it into bytes, and parse hands an exact-size copy of those to the parser; parseError does the
// same but turns the thrown error into a string, so a table can hold both outcomes. Length counts
// from the ninth byte on, so a message takes 8 + Length bytes. The tests share no mutable state
// and can run in any order. This timestamp is passed to every parse and must come back unchanged
// as frameTimestamp.
constexpr uint64_t kTimestamp = 0x1122334455667788ULL;

// Parses a heap copy of exactly the given bytes, so that the sanitizer catches any read past them.
std::vector<SomeIpMessage> parse(const Bytes& range) {
    // The copy matters most for ranges that were shortened: pop_back leaves a vector's capacity as
    // it was, so a read one byte past the end would still land inside the original allocation.
    const Bytes exact(range.begin(), range.end());
    return parseSomeIpMessages(exact.data(), exact.size(), kTimestamp);
}

// The error of a malformed range, or "" when it parsed.
std::string parseError(const Bytes& range) {
    try {
        // The messages are dropped, since only the outcome counts here. An exception not derived
        // from std::runtime_error passes through the handler and fails the test.
        parse(range);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

Bytes concat2(const Bytes& a, const Bytes& b) { return builders::concat({a, b}); }

// Length is left to the builder, which derives it from the payload: 12 payload bytes give Length
// 20 and a message of 28 bytes.
SomeIpSpec withPayload(uint32_t n) {
    SomeIpSpec fields;
    fields.payload = patternBytes(n, 1);
    return fields;
}

SomeIpSpec withLength(SomeIpSpec fields, uint32_t length) {
    // Changes only the Length that is written; the payload keeps its size, so the declared and the
    // real size can disagree. The spec is taken by value, so the caller's own is untouched.
    fields.length = length;
    return fields;
}

SomeIpSpec withVersions(uint8_t protocol, uint8_t interface) {
    // The small payload keeps the message well formed otherwise, so that the two versions alone
    // decide the result.
    SomeIpSpec fields = withPayload(4);
    fields.protocolVersion = protocol;
    fields.interfaceVersion = interface;
    return fields;
}

TEST(SomeIpParser, VersionsDecideAcceptance) {
    struct Case {
        uint8_t protocol, interface;
        bool accepted;
    };
    // Protocol 1 with interface 1 or 2 is the whole accepted set. The rows around it step just
    // outside in one field or both, and 0xFF stands for the upper end.
    const Case cases[] = {
        {1, 1, true},  {1, 2, true},  {1, 0, false}, {1, 3, false}, {1, 0xFF, false},
        {0, 1, false}, {2, 1, false}, {2, 2, false}, {0, 0, false}, {0xFF, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("protocol " + std::to_string(c.protocol) + " interface " +
                     std::to_string(c.interface));
        const Bytes range = someIpMessage(withVersions(c.protocol, c.interface));
        EXPECT_EQ(parseError(range), c.accepted ? "" : kInvalidSomeIpData);
    }
}

// How a range is split: the number of messages it yields, or that it is rejected.
struct RangeCase {
    const char* name;
    Bytes range;
    int messages;  // -1: rejected with kInvalidSomeIpData
};

TEST(SomeIpParser, RangesAndLengths) {
    const Bytes one = someIpMessage(withPayload(12));                       // 28 bytes
    const Bytes tp = someIpMessage(tpSegment(32, true, patternBytes(16)));  // 36 bytes
    // Length still says 20, so the message needs 28 bytes while the range now has 27.
    Bytes cutShort = one;
    cutShort.pop_back();
    SomeIpSpec badSecond = withPayload(4);
    badSecond.protocolVersion = 2;
    // A TP bit with Length 8: the message is 16 bytes, and its TP header would lie past them.
    const Bytes tpTooShort = someIpMessage(withLength(tpSegment(0, false, {}), 8));
    // Ends the range exactly where the message ends, so that reading the four TP header bytes
    // would run off the heap copy. The uncut 20-byte form has those bytes in range, and there only
    // the message's own Length can rule them out.
    const Bytes tpTooShortAlone(tpTooShort.begin(), tpTooShort.begin() + 16);

    // Fewer than 16 remaining bytes cannot hold a header and are passed over as a tail, whatever
    // they contain; from 16 on they must parse. Length must be at least 8, or 12 with the TP bit,
    // so 7 and 11 are the nearest rejected values. The two huge lengths guard against 32-bit
    // wraparound: 0xFFFFFFF8 + 8 would become 0 and 0xFFFFFFFF + 8 would become 7, both seeming to
    // fit the range. One bad message rejects the whole range, even after a valid one.
    const RangeCase cases[] = {
        {"empty range", {}, 0},
        {"1-byte range", Bytes(1, 0xFF), 0},
        {"15-byte range of junk", Bytes(15, 0xFF), 0},
        {"message filling the range", one, 1},
        {"message ending one byte past the range", cutShort, -1},
        {"message and a 10-byte tail", concat2(one, Bytes(10, 0xFF)), 1},
        {"message and a 15-byte tail", concat2(one, Bytes(15, 0xFF)), 1},
        {"message and 16 junk bytes, read as a header", concat2(one, Bytes(16, 0xFF)), -1},
        {"two messages back to back", concat2(one, tp), 2},
        {"three messages and a tail", builders::concat({tp, one, tp, Bytes(3, 0)}), 3},
        {"valid message then Protocol Version 2", concat2(one, someIpMessage(badSecond)), -1},
        {"Length 8, no TP bit", someIpMessage(SomeIpSpec{}), 1},
        {"Length 12 with TP bit", someIpMessage(tpSegment(0, false, {})), 1},
        {"Length 7", someIpMessage(withLength(withPayload(8), 7)), -1},
        {"Length 0", someIpMessage(withLength(withPayload(8), 0)), -1},
        {"Length 11 with TP bit", someIpMessage(withLength(tpSegment(0, false, Bytes(8)), 11)), -1},
        {"Length 8 with TP bit, range ends at the message", tpTooShortAlone, -1},
        {"Length 8 with TP bit, more bytes behind", tpTooShort, -1},
        {"Length 0xFFFFFFFF", someIpMessage(withLength(withPayload(8), 0xFFFFFFFFu)), -1},
        {"valid message then Length 0xFFFFFFF8",
         concat2(one, someIpMessage(withLength(withPayload(8), 0xFFFFFFF8u))), -1},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.messages < 0) {
            EXPECT_EQ(parseError(c.range), kInvalidSomeIpData);
        } else {
            // Calls parse directly, so an unexpected rejection surfaces as an uncaught exception
            // that fails the test.
            EXPECT_EQ(parse(c.range).size(), static_cast<size_t>(c.messages));
        }
    }
}

TEST(SomeIpParser, BackToBackMessagesKeepTheirOrderAndPayloads) {
    SomeIpSpec first = withPayload(12);  // Length 20
    first.serviceId = 0x0101;
    SomeIpSpec second = withPayload(3);
    second.serviceId = 0x0202;
    second.payload = {0xAA, 0xBB, 0xCC};
    const Bytes range = builders::concat({someIpMessage(first), someIpMessage(second)});
    // 8 + 20 and 8 + 11 bytes. The odd size of the second shows that messages follow each other
    // without padding.
    ASSERT_EQ(range.size(), 28u + 19u);

    const std::vector<SomeIpMessage> messages = parse(range);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].serviceId, 0x0101);
    EXPECT_EQ(messages[0].length, 20u);
    EXPECT_EQ(messages[0].payload, patternBytes(12, 1));
    EXPECT_EQ(messages[1].serviceId, 0x0202);
    EXPECT_EQ(messages[1].payload, (Bytes{0xAA, 0xBB, 0xCC}));
}

TEST(SomeIpParser, HeaderFieldsAreReadAsTheyStand) {
    // Written out by hand rather than built, so that an error shared by builder and parser cannot
    // hide. Nearly every byte is distinct, which exposes swapped fields or a wrong byte order.
    const Bytes range = {
        0xAB, 0xCD,              // Service ID
        0x80, 0x01,              // Method ID, event bit set
        0x00, 0x00, 0x00, 0x0B,  // Length 11: 8 header bytes and 3 payload bytes
        0x12, 0x34,              // Client ID
        0x56, 0x78,              // Session ID
        0x01, 0x02,              // Protocol Version 1, Interface Version 2
        0x81, 0x7F,              // Message Type (TP bit clear), Return Code
        0x00, 0x00, 0x05,        // payload; it would read as a TP header with the bit set
    };
    const std::vector<SomeIpMessage> messages = parse(range);
    ASSERT_EQ(messages.size(), 1u);
    const SomeIpMessage& m = messages[0];
    EXPECT_EQ(m.serviceId, 0xABCD);
    EXPECT_EQ(m.methodId, 0x8001);
    EXPECT_EQ(m.eventFlag, 1);
    EXPECT_EQ(m.length, 11u);
    EXPECT_EQ(m.clientId, 0x1234);
    EXPECT_EQ(m.sessionId, 0x5678);
    EXPECT_EQ(m.protocolVersion, 1);
    EXPECT_EQ(m.interfaceVersion, 2);
    EXPECT_EQ(m.messageType, 0x81);
    EXPECT_EQ(m.returnCode, 0x7F);
    // Without the TP bit (0x20 in Message Type, clear in 0x81) the TP fields stay zero and the
    // payload starts at byte 16.
    EXPECT_EQ(m.tpOffset, 0u);
    EXPECT_EQ(m.tpFlags, 0);
    EXPECT_EQ(m.payload, (Bytes{0x00, 0x00, 0x05}));
    EXPECT_EQ(m.frameTimestamp, kTimestamp);
}

TEST(SomeIpParser, EventBitStaysInTheMethodId) {
    struct Case {
        uint16_t methodId;
        uint8_t eventFlag;
    };
    // The values on both sides of bit 15: 0x7FFF has every other bit set and still gives flag 0,
    // while 0x8000 has that bit alone and gives 1. The flag is a copy, and the bit is not masked
    // out of methodId.
    for (const Case c : {Case{0x0001, 0}, Case{0x8001, 1}, Case{0x7FFF, 0}, Case{0x8000, 1}}) {
        SCOPED_TRACE(c.methodId);
        SomeIpSpec fields;
        fields.methodId = c.methodId;
        const std::vector<SomeIpMessage> messages = parse(someIpMessage(fields));
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].methodId, c.methodId);
        EXPECT_EQ(messages[0].eventFlag, c.eventFlag);
    }
}

TEST(SomeIpParser, TpHeaderIsDecodedForEverySegmentType) {
    struct Case {
        uint8_t messageType;
        uint32_t tpHeader;
        uint32_t tpOffset;
        uint8_t tpFlags;
    };
    // The upper 28 bits are the offset in units of 16 bytes, the low 4 bits the flags: 0x5A1
    // splits into 0x5A = 90 units, or 90 * 16 = 1,440 bytes, and flag 1. The parser reports units,
    // not bytes.
    const Case cases[] = {
        {0x20, 0x000005A1, 90, 1},  // 1,440 bytes into the message, more to come
        {0x21, 0x000005A1, 90, 1},         {0x22, 0x00000000, 0, 0},
        {0xA3, 0x0000001F, 1, 0x0F},        // reserved flag bits are accepted and kept
        {0x20, 0xFFFFFFF0, 0x0FFFFFFF, 0},  // the largest offset
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.messageType) + " " + std::to_string(c.tpHeader));
        SomeIpSpec fields = tpSegment(0, false, patternBytes(5, 0x40));
        fields.messageType = c.messageType;
        fields.tpOffsetUnits = c.tpHeader >> 4;
        fields.tpFlags = static_cast<uint8_t>(c.tpHeader & 0x0F);
        const Bytes range = someIpMessage(fields);
        // Checks the builder first: the TP header must stand big-endian in bytes 16 to 19, or the
        // expectations below would test the wrong input.
        ASSERT_EQ(range[16] << 24 | range[17] << 16 | range[18] << 8 | range[19],
                  static_cast<int>(c.tpHeader));

        const std::vector<SomeIpMessage> messages = parse(range);
        ASSERT_EQ(messages.size(), 1u);
        // 8 header bytes counted by Length, 4 of TP header and 5 of payload; the TP header is part
        // of Length but not of the payload.
        EXPECT_EQ(messages[0].length, 17u);
        EXPECT_EQ(messages[0].tpOffset, c.tpOffset);
        EXPECT_EQ(messages[0].tpFlags, c.tpFlags);
        EXPECT_EQ(messages[0].payload, patternBytes(5, 0x40)) << "payload starts 20 bytes in";
    }
}

TEST(SomeIpParser, EmptyPayloads) {
    const std::vector<SomeIpMessage> plain = parse(someIpMessage(SomeIpSpec{}));
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].length, 8u);
    EXPECT_TRUE(plain[0].payload.empty());

    // The builder takes the offset in bytes, so 48 comes back as 48 / 16 = 3 units. Length 12 is
    // the smallest a TP message can have, and offset and flags are still decoded with no payload
    // behind them.
    const std::vector<SomeIpMessage> segment = parse(someIpMessage(tpSegment(48, true, {})));
    ASSERT_EQ(segment.size(), 1u);
    EXPECT_EQ(segment[0].length, 12u);
    EXPECT_TRUE(segment[0].payload.empty());
    EXPECT_EQ(segment[0].tpOffset, 3u);
    EXPECT_EQ(segment[0].tpFlags, 1);
}

}  // namespace
}  // namespace wexlor
