// The SOME/IP-TP collator on its own: the sums of an entry, its key, restarts on a new Session
// ID, repeated segments, the removal of an emitted entry, and what running out of memory leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <new>
#include <string>
#include <tuple>
#include <vector>

#include "builders/ip.h"
#include "builders/record.h"
#include "builders/someip.h"
#include "collator_fixture.h"
#include "pipeline/someip_tp_collator.h"
#include "support/reference/someip_message.h"
#include "support/test_allocator.h"

namespace wexlor {
namespace {

using builders::Bytes;
using builders::Ipv4Spec;
using builders::patternBytes;
using builders::someIpRecord;
using builders::SomeIpSpec;
using builders::tpSegment;

// The three segments of an 80-byte message: offsets 0, 32 and 64, Length 44, 44 and 28.
std::vector<SomeIpSpec> threeSegments(uint16_t session = 1) {
    std::vector<SomeIpSpec> segments = builders::tpSegments(patternBytes(80), 32);
    for (SomeIpSpec& s : segments) s.sessionId = session;
    return segments;
}

// The key of the default segments' message of Session ID `session`: 198.51.100.1 to .2.
TpSegmentKey keyOf(uint16_t session = 1) {
    // The addresses are packed with the first byte on top, 198 being 0xC6, and the destination
    // comes before the sender. These values have to match the defaults of the segment and packet
    // builders, or entry() would look up a message that no test record belongs to.
    return {TpSegmentKey::makeMessageKey(0x1234, 0x0042, 0x0007), 0xC6336402, 0xC6336401, 30501,
            session};
}

class TpCollator : public ::testing::Test {
protected:
    // Holds the collator with its queue and arena. Each TEST_F gets a new one; a test that loops
    // over cases either calls f.reset() or relies on the previous round having left no entry.
    test::CollatorFixture<SomeIpTpCollator, TpSegmentKey> f;

    // Hands the record to the collator as insertion does, and checks that it took it.
    bool collate(const Bytes& record) { return f.collate(record); }
    // True means that this record completed its message and the message's records were queued;
    // false means that the message stays open.
    bool collate(uint64_t timestamp, const SomeIpSpec& fields, const Ipv4Spec& ip = {}) {
        return collate(someIpRecord(timestamp, fields, ip));
    }

    // Null when the table holds no such message, which is how the tests see that an entry was
    // removed.
    const CollationEntry* entry(uint16_t session = 1) const { return f.entry(keyOf(session)); }

    // (key, timestamp, tpOffset, recordFlags) of every record queued, in order, taken out.
    std::vector<std::tuple<uint64_t, uint64_t, uint32_t, uint32_t>> completed() {
        std::vector<std::tuple<uint64_t, uint64_t, uint32_t, uint32_t>> out;
        // takeQueued() empties the queue, so a second call reports only what completed since. The
        // offset is that of the frame's first SOME/IP message and counts units of 16 bytes, so
        // byte offset 32 shows as 2.
        for (const auto& q : f.takeQueued()) {
            out.emplace_back(q.key, q.header.timestamp,
                             q.frame->getSomeIpMessages().front().tpOffset, q.header.recordFlags);
        }
        return out;
    }
};

TEST_F(TpCollator, CompletesInAnyOrderUnderTheOffsetZeroTimestamp) {
    const std::vector<SomeIpSpec> segments = threeSegments();
    // Indexed by segment, not by arrival: in the order {2, 0, 1} the records come with timestamps
    // 700, 500 and 300.
    const uint64_t stamps[3] = {500, 300, 700};  // by offset; offset 0 is neither first nor last
    // Between them these orders let each of the three segments be the one that completes the
    // message. The fixture is not reset from one order to the next, so each round also needs the
    // one before to have left nothing behind.
    const std::vector<std::vector<int>> orders = {{0, 1, 2}, {2, 0, 1}, {2, 1, 0}, {1, 2, 0}};
    for (const std::vector<int>& order : orders) {
        SCOPED_TRACE(::testing::PrintToString(order));
        std::vector<bool> results;
        for (int i : order) {
            results.push_back(collate(stamps[i], segments[static_cast<size_t>(i)]));
            // The total is known only once the segment with the clear more-segments flag is in.
            // When that segment also completes the message, the entry is already gone and there is
            // nothing to look at.
            if (i == 2 && !results.back()) {
                ASSERT_NE(entry(), nullptr);
                EXPECT_EQ(entry()->coverage.expected, 80u) << "set by the last segment";
            }
        }
        EXPECT_EQ(results, (std::vector<bool>{false, false, true}));
        using Row = std::tuple<uint64_t, uint64_t, uint32_t, uint32_t>;
        // The records leave in offset order whatever their arrival. All three share the key 500,
        // the timestamp of offset 0, while each header keeps its own timestamp; the records behind
        // the first are marked as continuations.
        EXPECT_EQ(completed(), (std::vector<Row>{{500, 500, 0, 0},
                                                 {500, 300, 2, WEXLOR_CONTINUATION_FLAG},
                                                 {500, 700, 4, WEXLOR_CONTINUATION_FLAG}}));
        EXPECT_EQ(entry(), nullptr) << "an emitted message's entry is removed";
    }
}

TEST_F(TpCollator, OneSegmentMessageCompletesAtOnceWithItsFlagsKept) {
    // A last segment at offset 0 covers all of its message, 10 of 10 bytes, so it never waits for
    // another. As the first record of its message it gets no continuation flag, and the 0x11 it
    // came with passes through unchanged.
    ASSERT_TRUE(collate(someIpRecord(42, tpSegment(0, false, patternBytes(10)), {}, 0x11)));
    using Row = std::tuple<uint64_t, uint64_t, uint32_t, uint32_t>;
    EXPECT_EQ(completed(), (std::vector<Row>{{42, 42, 0, 0x11}}));
    EXPECT_EQ(f.entries(), 0u);
}

// Sessions of one sender are separate messages, whatever the order of their segments: a late
// segment of one goes to its own message.
TEST_F(TpCollator, SessionsOfOneSenderAreCollatedApart) {
    const std::vector<SomeIpSpec> m1 = threeSegments(1);
    const std::vector<SomeIpSpec> m2 = threeSegments(2);
    const std::vector<SomeIpSpec> m3 = threeSegments(3);
    struct Case {
        const char* name;
        std::vector<const SomeIpSpec*> order;
        std::vector<bool> completes;
    };
    // `completes` holds the expected result of each record in turn. In the first case the fourth
    // record, the late last segment, completes message 1 while message 2 is already open.
    const Case cases[] = {
        {"last segment of message 1 behind the first of message 2",
         {&m1[0], &m1[1], &m2[0], &m1[2], &m2[1], &m2[2], &m3[0], &m3[1], &m3[2]},
         {false, false, false, true, false, true, false, false, true}},
        {"interleaved",
         {&m1[0], &m2[0], &m1[1], &m2[1], &m1[2], &m2[2]},
         {false, false, false, false, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Gives each case an empty table and fresh counters, which the checks on entries and
        // dropped pieces below rely on.
        f.reset();
        std::vector<bool> completes;
        uint64_t timestamp = 0;
        for (const SomeIpSpec* s : c.order) completes.push_back(collate(++timestamp, *s));
        EXPECT_EQ(completes, c.completes);
        EXPECT_EQ(f.entries(), 0u);
        std::vector<uint16_t> sessions;
        for (const auto& q : f.takeQueued()) {
            sessions.push_back(q.frame->getSomeIpMessages().front().sessionId);
        }
        // Each message has three segments, so nine records make three messages and six make two.
        // Both cases complete in session order, so the expected list is 1, 1, 1, 2, 2, 2 and so
        // on.
        const std::size_t messages = c.completes.size() / 3;
        std::vector<uint16_t> expected;
        for (std::size_t m = 1; m <= messages; ++m) expected.insert(expected.end(), 3, m);
        EXPECT_EQ(sessions, expected) << "each message leaves whole, its segments together";
        // Opening a new session must not push out one that is still incomplete.
        EXPECT_EQ(f.collator.counters().piecesDropped, 0u);
    }
}

// A stale message of the same Session ID (the sender lost a segment, then reused the ID) is
// given up as soon as a segment with other bytes comes at an offset it holds.
TEST_F(TpCollator, OtherBytesUnderTheSameSessionGiveUpTheOpenMessage) {
    const std::vector<SomeIpSpec> old = threeSegments(5);
    std::vector<SomeIpSpec> next = builders::tpSegments(patternBytes(80, 0x77), 32);
    for (SomeIpSpec& s : next) s.sessionId = 5;
    EXPECT_FALSE(collate(1, old[0]));
    EXPECT_FALSE(collate(2, old[2]));  // its middle segment was lost
    EXPECT_FALSE(collate(3, next[0]));
    ASSERT_NE(entry(5), nullptr);
    EXPECT_EQ(entry(5)->pieces.size(), 1u) << "the new segment starts the message alone";
    EXPECT_EQ(entry(5)->coverage.expected, 0u);
    EXPECT_FALSE(collate(4, next[1]));
    EXPECT_TRUE(collate(5, next[2]));
    const auto queued = f.takeQueued();
    ASSERT_EQ(queued.size(), 3u);
    for (const auto& q : queued) EXPECT_GE(q.header.timestamp, 3u) << "nothing of the old one";
    EXPECT_EQ(f.collator.counters().groupsReplaced, 1u);
    EXPECT_EQ(f.collator.counters().piecesDropped, 2u);
    EXPECT_EQ(f.arena.liveBytes(), 0u) << "the old message's segments are released";
}

TEST_F(TpCollator, RepeatedOffsetReplacesThePieceAndItsLength) {
    const std::vector<SomeIpSpec> segments = threeSegments();
    EXPECT_FALSE(collate(10, segments[0]));
    EXPECT_FALSE(collate(11, segments[0]));  // the same segment captured twice
    ASSERT_NE(entry(), nullptr);
    // The repeat takes the place of the first copy instead of adding to it. Were both summed, 64
    // bytes plus the 16 of the last segment would reach 80, and the message would complete without
    // its middle.
    EXPECT_EQ(entry()->coverage.coveredTo, 32u);
    EXPECT_EQ(f.collator.counters().repeats, 1u);
    EXPECT_FALSE(collate(12, segments[1]));
    EXPECT_TRUE(collate(13, segments[2]));
    const auto queued = f.takeQueued();
    ASSERT_EQ(queued.size(), 3u);
    // The two copies differ only in their timestamp, which does not make them different bytes. The
    // later copy wins, and as it is the piece at offset 0 its timestamp also becomes the message's
    // key.
    EXPECT_EQ(queued.front().header.timestamp, 11u)
        << "the piece stored last at an offset is emitted";
    EXPECT_EQ(queued.front().key, 11u);
}

TEST_F(TpCollator, SessionIdKeptByTheSenderStartsTheNextMessageAfresh) {
    // Both rounds use the same session and bytes without a reset. The second can complete in the
    // same three steps only because the first removed its entry on completion.
    for (int message = 0; message < 2; ++message) {
        SCOPED_TRACE(message);
        const std::vector<SomeIpSpec> segments = threeSegments(9);
        EXPECT_FALSE(collate(1, segments[0]));
        EXPECT_FALSE(collate(2, segments[1]));
        EXPECT_TRUE(collate(3, segments[2]));
        EXPECT_EQ(f.takeQueued().size(), 3u);
    }
}

TEST_F(TpCollator, KeyIsServiceMethodClientDestinationAndSender) {
    struct Case {
        const char* name;
        void (*vary)(SomeIpSpec&, Ipv4Spec&);
        bool sameEntry;
    };
    // `sameEntry` tells whether a field is outside the key. The message type may change from
    // segment to segment as long as the TP bit stays, and the IP identification plays no part,
    // since each segment travels in its own IP packet.
    const Case cases[] = {
        {"destination", [](SomeIpSpec&, Ipv4Spec& ip) { ip.destination[3] = 3; }, false},
        {"client", [](SomeIpSpec& s, Ipv4Spec&) { s.clientId = 8; }, false},
        {"service", [](SomeIpSpec& s, Ipv4Spec&) { s.serviceId = 0x1235; }, false},
        {"event bit of the method", [](SomeIpSpec& s, Ipv4Spec&) { s.methodId |= 0x8000; }, false},
        {"interface version", [](SomeIpSpec& s, Ipv4Spec&) { s.interfaceVersion = 2; }, true},
        {"message type", [](SomeIpSpec& s, Ipv4Spec&) { s.messageType = 0x20; }, true},
        {"return code", [](SomeIpSpec& s, Ipv4Spec&) { s.returnCode = 3; }, true},
        {"source address",
         [](SomeIpSpec&, Ipv4Spec& ip) {
             ip.source = {203, 0, 113, 9};
         },
         false},
        {"identification", [](SomeIpSpec&, Ipv4Spec& ip) { ip.identification = 7; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        f.reset();
        // Built anew for each case, because vary() changes the segment and the addresses in place.
        std::vector<SomeIpSpec> segments = threeSegments();
        Ipv4Spec ip;
        // Only the third segment differs. If the field is outside the key, that segment completes
        // the message and no entry is left; if it is part of the key, it opens a second entry
        // beside the waiting one.
        c.vary(segments[2], ip);
        EXPECT_FALSE(collate(1, segments[0]));
        EXPECT_FALSE(collate(2, segments[1]));
        EXPECT_EQ(collate(3, segments[2], ip), c.sameEntry);
        EXPECT_EQ(f.entries(), c.sameEntry ? 0u : 2u);
    }
}

TEST_F(TpCollator, OnlyTheFirstMessageOfTheFrameCounts) {
    // Behind the segment: another SOME/IP message, and fill bytes up to the Ethernet minimum.
    const Bytes udpPayload =
        builders::concat({builders::someIpMessage(tpSegment(0, true, patternBytes(16))),
                          builders::someIpMessage(SomeIpSpec{})});
    builders::EthernetSpec ethernet;
    ethernet.padToMinimum = true;
    const Bytes frame = builders::ipv4UdpFrame(udpPayload, {}, {}, ethernet);
    EXPECT_FALSE(collate(builders::frameRecordOf(1, frame)));
    ASSERT_NE(entry(), nullptr);
    EXPECT_EQ(entry()->coverage.coveredTo, 16u);
}

TEST_F(TpCollator, EndSummedWithoutWrapping) {
    // A last segment at the largest offset ends past 4 GiB. In 32 bits its end would wrap to 48,
    // which the two smaller pieces below would then meet.
    SomeIpSpec top = tpSegment(0xFFFFFFF0u, false, patternBytes(64));
    EXPECT_FALSE(collate(1, top));
    ASSERT_NE(entry(), nullptr);
    // The `ull` suffix makes the test's own sum 64 bits wide, so that it cannot wrap either.
    EXPECT_EQ(entry()->coverage.expected, 0xFFFFFFF0ull + 64);
    EXPECT_FALSE(collate(2, tpSegment(0xFFFFFFF0u, true, patternBytes(16))));
    EXPECT_FALSE(collate(3, tpSegment(0, true, patternBytes(32))));
    EXPECT_TRUE(f.queue.empty());
}

// State of the table, the queue and the arena, for telling whether a call changed anything.
using Snapshot =
    std::vector<std::tuple<uint64_t, uint32_t, uint16_t, uint64_t, uint64_t, std::vector<uint32_t>>>;
Snapshot snapshotOf(const test::CollatorFixture<SomeIpTpCollator, TpSegmentKey>& f) {
    Snapshot out;
    // Slots and offsets are sorted, so two snapshots compare equal whatever order the table or an
    // entry keeps them in.
    f.collator.table().forEach([&](const auto& slot) {
        std::vector<uint32_t> offsets;
        for (const Piece& p : slot.entry.pieces) offsets.push_back(p.offset);
        std::sort(offsets.begin(), offsets.end());
        out.emplace_back(slot.key.messageKey(), slot.key.destination(), slot.key.sessionId(),
                         slot.entry.coverage.coveredTo, slot.entry.coverage.expected, offsets);
    });
    std::sort(out.begin(), out.end());
    // Added after the sort so that it stays last. This row borrows the tuple's columns for other
    // values: the queue length stands in the first and the arena's live bytes in the fourth.
    out.emplace_back(f.queue.size(), 0, 0, f.arena.liveBytes(), 0, std::vector<uint32_t>{});
    return out;
}

TEST_F(TpCollator, OutOfMemoryChangesNothing) {
    const std::vector<SomeIpSpec> s1 = threeSegments(1);
    const std::vector<SomeIpSpec> s2 = threeSegments(2);
    std::vector<SomeIpSpec> other = builders::tpSegments(patternBytes(80, 0x77), 32);
    for (SomeIpSpec& s : other) s.sessionId = 1;
    struct Case {
        const char* name;
        std::vector<const SomeIpSpec*> before;
        const SomeIpSpec* segment;
    };
    const Case cases[] = {
        {"new entry", {}, &s1[0]},
        {"piece added to an entry", {&s1[0]}, &s1[1]},
        {"a new session", {&s1[0], &s1[1]}, &s2[0]},
        {"other bytes at a held offset", {&s1[0], &s1[1]}, &other[0]},
        {"completing segment", {&s1[0], &s1[1]}, &s1[2]},
    };
    for (const Case& c : cases) {
        for (int failing = 0;; ++failing) {
            SCOPED_TRACE(std::string(c.name) + ", allocation " + std::to_string(failing));
            f.reset();
            for (const SomeIpSpec* s : c.before) collate(1, *s);
            const Bytes record = someIpRecord(2, *c.segment);
            const Snapshot before = snapshotOf(f);
            bool threw = false;
            test::failAfter(failing);
            try {
                EXPECT_EQ(f.offer(record), CollationOutcome::kTaken);
            } catch (const std::bad_alloc&) {
                threw = true;
            }
            test::stopFailing();
            if (!threw) break;
            EXPECT_EQ(snapshotOf(f), before) << "the record is the caller's, nothing changed";
        }
    }
}

}  // namespace
}  // namespace wexlor
