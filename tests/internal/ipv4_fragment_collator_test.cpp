// The IPv4 fragment collator on an arena and queue of its own: arrival orders, interleaved
// datagrams, repeats, reuse of an Identification, fill bytes, the reset, running out of memory
// at every allocation, and short frames offered to it.
#include "pipeline/ipv4_fragment_collator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <tuple>
#include <vector>

#include "builders/ip.h"
#include "builders/record.h"
#include "collator_fixture.h"
#include "support/test_allocator.h"

namespace wexlor {
namespace {

using builders::Bytes;
using builders::EthernetSpec;
using builders::Ipv4Address;
using builders::Ipv4Spec;
using builders::Tagging;
using Fixture = test::CollatorFixture<Ipv4FragmentCollator, IpFragmentKey>;

constexpr uint32_t kOwnFlags = 0x10;  // a flag bit the records bring along
const Ipv4Address kDestination{198, 51, 100, 2};
const Ipv4Address kOtherDestination{198, 51, 100, 3};

Bytes recordOf(const Bytes& frame, uint64_t timestamp, bool hasFcs = false,
               uint32_t flags = kOwnFlags) {
    builders::RecordSpec fields;
    fields.timestamp = timestamp;
    fields.frame = frame;
    fields.frameKind = hasFcs ? 0 : WEXLOR_FRAME_KIND_WITHOUT_FCS;
    fields.recordFlags = flags;
    return builders::makeRecord(fields);
}

// The key of a frame's datagram, read from its IPv4 header.
IpFragmentKey keyOf(const Bytes& frame) {
    const std::size_t l3 = frame[12] == 0x81 ? 18 : 14;
    uint32_t source = 0;
    uint32_t destination = 0;
    for (int i = 0; i < 4; ++i) {
        source = source << 8 | frame[l3 + 12 + i];
        destination = destination << 8 | frame[l3 + 16 + i];
    }
    return IpFragmentKey(static_cast<uint16_t>(frame[l3 + 4] << 8 | frame[l3 + 5]), source,
                         destination, builders::kProtocolUdp);
}

// The three fragments of a 920-byte datagram (a UDP header and 912 bytes): offsets 0, 400 and
// 800 with 400, 400 and 120 payload bytes.
std::vector<Bytes> datagram(uint16_t identification, Ipv4Address destination = kDestination,
                            const EthernetSpec& ethernet = {}, std::size_t udpPayload = 912,
                            uint8_t content = 0) {
    Ipv4Spec ip;
    ip.identification = identification;
    ip.destination = destination;
    const Bytes payload = builders::udpDatagram(
        builders::patternBytes(udpPayload, static_cast<uint8_t>(identification + content)));
    return builders::ipv4Fragments(payload, 400, ip, ethernet);
}

// A fragment of datagram 0x0909 carrying `length` bytes at `offset`.
Bytes piece(uint32_t offset, std::size_t length, bool more) {
    Ipv4Spec ip;
    ip.identification = 0x0909;
    ip.destination = kDestination;
    return builders::ipv4Fragment(builders::patternBytes(length, static_cast<uint8_t>(offset)),
                                  offset, more, ip);
}

struct Emitted {
    uint32_t offset;
    uint64_t timestamp;  // the record's own
    friend bool operator==(const Emitted& a, const Emitted& b) {
        return a.offset == b.offset && a.timestamp == b.timestamp;
    }
};

void PrintTo(const Emitted& e, std::ostream* out) {
    *out << "(" << e.offset << ", " << e.timestamp << ")";
}

struct Step {
    Bytes frame;
    uint64_t timestamp;
    std::size_t entriesAfter;  // entries in the table after the call
    // The entry of this frame's datagram after the call, when it is still there: the end of the
    // covered prefix, and the size the last fragment gave.
    uint64_t coveredTo = 0;
    uint64_t expected = 0;
    std::vector<Emitted> emitted{};  // the group this step completed, in order
    uint64_t groupKey = 0;           // its key in the queue
    bool hasFcs = false;
};

struct Scenario {
    const char* name;
    std::vector<Step> steps;
    uint64_t replaced = 0;  // groups given up for a piece with other payload bytes
};

std::vector<Scenario> scenarios() {
    const std::vector<Bytes> a = datagram(0x0101);
    const std::vector<Bytes> b = datagram(0x0202);
    const std::vector<Bytes> aElsewhere = datagram(0x0101, kOtherDestination);
    const std::vector<Bytes> aReused = datagram(0x0101, kDestination, {}, 900);
    // The same Identification, size and destination, other bytes.
    const std::vector<Bytes> aOther = datagram(0x0101, kDestination, {}, 912, 0x40);
    const std::vector<Bytes> aOtherShorter = datagram(0x0101, kDestination, {}, 500, 0x40);
    // The last fragment, of 8 payload bytes, is filled up to a minimum-size frame: 8 bytes count.
    const std::vector<Bytes> padded =
        datagram(0x0303, kDestination, {Tagging::kNone, 1, 2, true, false}, 400);
    const std::vector<Bytes> tagged =
        datagram(0x0404, kDestination, {Tagging::kVlan, 7, 8, true, true}, 400);
    const std::vector<Emitted> inOrder = {{0, 50}, {400, 20}, {800, 70}};
    const std::vector<Emitted> other = {{0, 150}, {400, 120}, {800, 170}};

    return {
        {"in order",
         {{a[0], 50, 1, 400, 0}, {a[1], 20, 1, 800, 0}, {a[2], 70, 0, 0, 0, inOrder, 50}}},
        {"reversed",
         {{a[2], 70, 1, 0, 920}, {a[1], 20, 1, 0, 920}, {a[0], 50, 0, 0, 0, inOrder, 50}}},
        {"middle first",
         {{a[1], 20, 1, 0, 0}, {a[0], 50, 1, 800, 0}, {a[2], 70, 0, 0, 0, inOrder, 50}}},
        {"last second",
         {{a[0], 50, 1, 400, 0}, {a[2], 70, 1, 400, 920}, {a[1], 20, 0, 0, 0, inOrder, 50}}},
        {"first fragment last and latest",
         {{a[2], 70, 1, 0, 920},
          {a[1], 20, 1, 0, 920},
          {a[0], 90, 0, 0, 0, {{0, 90}, {400, 20}, {800, 70}}, 90}}},
        {"interleaved datagrams to one destination",
         {{a[0], 50, 1, 400, 0},
          {b[2], 71, 2, 0, 920},
          {a[1], 20, 2, 800, 0},
          {b[0], 51, 2, 400, 920},
          {a[2], 70, 1, 0, 0, inOrder, 50},
          {b[1], 21, 0, 0, 0, {{0, 51}, {400, 21}, {800, 71}}, 51}}},
        {"one Identification to two destinations",
         {{a[0], 50, 1, 400, 0},
          {aElsewhere[0], 51, 2, 400, 0},
          {aElsewhere[1], 21, 2, 800, 0},
          {a[1], 20, 2, 800, 0},
          {aElsewhere[2], 71, 1, 0, 0, {{0, 51}, {400, 21}, {800, 71}}, 51},
          {a[2], 70, 0, 0, 0, inOrder, 50}}},
        {"repeated middle fragment counts once, the later copy is emitted",
         {{a[0], 50, 1, 400, 0},
          {a[1], 20, 1, 800, 0},
          {a[1], 25, 1, 800, 0},
          {a[2], 70, 0, 0, 0, {{0, 50}, {400, 25}, {800, 70}}, 50}}},
        {"repeated first fragment sets the group's timestamp",
         {{a[1], 20, 1, 0, 0},
          {a[0], 50, 1, 800, 0},
          {a[0], 10, 1, 800, 0},
          {a[2], 70, 0, 0, 0, {{0, 10}, {400, 20}, {800, 70}}, 10}}},
        {"repeated last fragment after completion starts a new entry",
         {{a[0], 50, 1, 400, 0},
          {a[1], 20, 1, 800, 0},
          {a[2], 70, 0, 0, 0, inOrder, 50},
          {a[2], 75, 1, 0, 920}}},
        {"Identification reused after completion",
         {{a[0], 50, 1, 400, 0},
          {a[1], 20, 1, 800, 0},
          {a[2], 70, 0, 0, 0, inOrder, 50},
          {aReused[2], 170, 1, 0, 908},
          {aReused[0], 150, 1, 400, 908},
          {aReused[1], 120, 0, 0, 0, {{0, 150}, {400, 120}, {800, 170}}, 150}}},
        // A sender that wraps its Identification while a datagram of it lost its middle
        // fragment: the new datagram's first fragment holds other bytes at offset 0.
        {"Identification reused after a lost middle fragment, same size",
         {{a[0], 50, 1, 400, 0},
          {a[2], 70, 1, 400, 920},
          {aOther[0], 150, 1, 400, 0},
          {aOther[1], 120, 1, 800, 0},
          {aOther[2], 170, 0, 0, 0, other, 150}},
         1},
        {"Identification reused after a lost middle fragment, other size",
         {{a[0], 50, 1, 400, 0},
          {a[2], 70, 1, 400, 920},
          {aOtherShorter[0], 150, 1, 400, 0},
          {aOtherShorter[1], 120, 0, 0, 0, {{0, 150}, {400, 120}}, 150}},
         1},
        {"other bytes at a later offset give up the open datagram",
         {{a[0], 50, 1, 400, 0},
          {a[1], 20, 1, 800, 0},
          {aOther[1], 120, 1, 0, 0},
          {aOther[2], 170, 1, 0, 920},
          {aOther[0], 150, 0, 0, 0, other, 150}},
         1},
        // Overlapping fragments count each byte once: [0,16) [8,24) [32,40) leave 24-31 open.
        {"overlaps that leave a hole",
         {{piece(0, 16, true), 1, 1, 16, 0},
          {piece(8, 16, true), 2, 1, 24, 0},
          {piece(32, 8, false), 3, 1, 24, 40}}},
        {"overlaps that cover leave together in offset order",
         {{piece(16, 16, true), 2, 1, 0, 0},
          {piece(32, 8, false), 3, 1, 0, 40},
          {piece(0, 24, true), 1, 0, 0, 0, {{0, 1}, {16, 2}, {32, 3}}, 1}}},
        {"a piece past the end of the last one keeps the datagram open",
         {{piece(0, 16, true), 1, 1, 16, 0},
          {piece(8, 24, true), 2, 1, 32, 0},
          {piece(16, 8, false), 3, 1, 32, 24}}},
        {"fill bytes of a minimum-size last fragment do not count",
         {{padded[1], 60, 1, 0, 408}, {padded[0], 40, 0, 0, 0, {{0, 40}, {400, 60}}, 40}}},
        {"tagged fragments with FCS",
         {{tagged[0], 40, 1, 400, 0, {}, 0, true},
          {tagged[1], 60, 0, 0, 0, {{0, 40}, {400, 60}}, 40, true}}},
        // Until a last fragment has told it, the size is 0, which an empty first fragment covers.
        {"empty first fragment completes alone",
         {{builders::ipv4Fragment({}, 0, true), 30, 0, 0, 0, {{0, 30}}, 30}}},
    };
}

uint32_t fragmentOffsetOf(const Fixture::Queued& q) { return q.frame->getFragmentOffset(); }

TEST(Ipv4FragmentCollator, Scenarios) {
    for (const Scenario& scenario : scenarios()) {
        SCOPED_TRACE(scenario.name);
        Fixture f;
        for (std::size_t i = 0; i < scenario.steps.size(); ++i) {
            const Step& step = scenario.steps[i];
            SCOPED_TRACE("step " + std::to_string(i));
            const bool completed = f.collate(recordOf(step.frame, step.timestamp, step.hasFcs));
            EXPECT_EQ(completed, !step.emitted.empty());
            EXPECT_EQ(f.entries(), step.entriesAfter);
            if (const CollationEntry* entry = f.entry(keyOf(step.frame))) {
                EXPECT_FALSE(completed);
                EXPECT_EQ(entry->coverage.coveredTo, step.coveredTo);
                EXPECT_EQ(entry->coverage.expected, step.expected);
            } else {
                EXPECT_TRUE(completed) << "the entry went without completing";
            }

            std::vector<Emitted> emitted;
            for (const Fixture::Queued& q : f.takeQueued()) {
                EXPECT_EQ(q.key, step.groupKey);
                emitted.push_back({fragmentOffsetOf(q), q.header.timestamp});
                const uint32_t continuation =
                    fragmentOffsetOf(q) != 0 ? WEXLOR_CONTINUATION_FLAG : 0;
                EXPECT_EQ(q.header.recordFlags, kOwnFlags | continuation);
            }
            EXPECT_EQ(emitted, step.emitted);
        }
        EXPECT_EQ(f.collator.counters().groupsReplaced, scenario.replaced);
        // A group given up releases its pieces: only the open groups' pieces stay stored.
        std::size_t held = 0;
        f.collator.table().forEach([&](const auto& slot) {
            for (const Piece& p : slot.entry.pieces)
                held += RecordArena::storedSize(storedLength(f.arena.at(p.record)));
        });
        EXPECT_EQ(f.arena.liveBytes(), held);
    }
}

TEST(Ipv4FragmentCollator, DatagramsFromTwoSourcesAreTwoEntries) {
    const std::vector<Bytes> a = datagram(0x0808);
    Ipv4Spec other;
    other.identification = 0x0808;
    other.source = {198, 51, 100, 9};
    const std::vector<Bytes> b =
        builders::ipv4Fragments(builders::udpDatagram(builders::patternBytes(912, 8)), 400, other);
    Fixture f;
    EXPECT_FALSE(f.collate(recordOf(a[0], 1)));
    EXPECT_FALSE(f.collate(recordOf(b[1], 2)));
    EXPECT_FALSE(f.collate(recordOf(b[2], 3)));
    EXPECT_EQ(f.entries(), 2u);
    EXPECT_FALSE(f.collate(recordOf(a[1], 4)));
    EXPECT_TRUE(f.collate(recordOf(a[2], 5)));
    EXPECT_TRUE(f.collate(recordOf(b[0], 6)));
    EXPECT_EQ(f.entries(), 0u);
    EXPECT_EQ(f.takeQueued().size(), 6u);
}

TEST(Ipv4FragmentCollator, DatagramThatNeverCompletesIsDiscardedByTheReset) {
    Fixture f;
    const std::vector<Bytes> a = datagram(0x0505);
    for (const std::size_t index : {0, 2}) EXPECT_FALSE(f.collate(recordOf(a[index], 10 + index)));
    EXPECT_TRUE(f.queue.empty());
    ASSERT_EQ(f.entries(), 1u);
    EXPECT_EQ(f.piecesHeld(), 2u);
    EXPECT_GT(f.arena.liveBytes(), 0u);

    f.collator.clear();
    EXPECT_EQ(f.entries(), 0u);
    EXPECT_EQ(f.arena.liveBytes(), 0u) << "the pieces are released";
    // The missing fragment now starts a datagram of its own.
    EXPECT_FALSE(f.collate(recordOf(a[1], 11)));
    EXPECT_EQ(f.entry(keyOf(a[1]))->coverage.coveredTo, 0u);
    EXPECT_EQ(f.entry(keyOf(a[1]))->pieces.size(), 1u);
}

// What the fixture holds, for telling whether a failed call changed anything.
using Snapshot = std::tuple<std::vector<std::tuple<uint16_t, uint64_t, uint64_t, uint32_t>>,
                            std::size_t, std::size_t>;

Snapshot snapshotOf(const Fixture& f) {
    Snapshot s;
    f.collator.table().forEach([&](const auto& slot) {
        std::get<0>(s).emplace_back(slot.key.identification(), slot.entry.coverage.coveredTo,
                                    slot.entry.coverage.expected, slot.entry.pieces.size());
    });
    std::sort(std::get<0>(s).begin(), std::get<0>(s).end());
    std::get<1>(s) = f.queue.size();
    std::get<2>(s) = f.arena.liveBytes();
    return s;
}

// Runs out of memory at every allocation of every step in turn: a failed offer changed nothing
// (the record stays the caller's to offer again) and leaves no empty entry behind; once memory
// is back, every datagram still leaves whole and in order.
TEST(Ipv4FragmentCollator, RunningOutOfMemoryLosesNothing) {
    const std::vector<Bytes> a = datagram(0x0606);
    const std::vector<Bytes> b = datagram(0x0707);
    const std::vector<std::pair<Bytes, uint64_t>> steps = {
        {a[1], 20}, {b[0], 51}, {a[1], 25}, {a[0], 50}, {b[1], 21}, {a[2], 70}, {b[2], 71}};
    for (std::size_t failingStep = 0; failingStep < steps.size(); ++failingStep) {
        for (long allowed = 0;; ++allowed) {
            SCOPED_TRACE("step " + std::to_string(failingStep) + ", allocation " +
                         std::to_string(allowed));
            Fixture f;
            bool failed = false;
            for (std::size_t i = 0; i < steps.size(); ++i) {
                const Bytes record = recordOf(steps[i].first, steps[i].second);
                const Snapshot before = snapshotOf(f);
                if (i == failingStep) test::failAfter(allowed);
                try {
                    EXPECT_EQ(f.offer(record), CollationOutcome::kTaken);
                } catch (const std::bad_alloc&) {
                    failed = true;
                    EXPECT_EQ(snapshotOf(f), before);
                    test::stopFailing();
                    EXPECT_EQ(f.offer(record), CollationOutcome::kTaken);  // offered again
                }
                test::stopFailing();
                f.collator.table().forEach(
                    [](const auto& slot) { EXPECT_FALSE(slot.entry.pieces.empty()); });
            }
            EXPECT_EQ(f.entries(), 0u);
            std::vector<std::pair<uint16_t, Emitted>> out;
            for (const Fixture::Queued& q : f.takeQueued()) {
                out.push_back(
                    {q.frame->getIpv4Identification(), {fragmentOffsetOf(q), q.header.timestamp}});
            }
            const std::vector<std::pair<uint16_t, Emitted>> expected = {
                {0x0606, {0, 50}}, {0x0606, {400, 25}}, {0x0606, {800, 70}},
                {0x0707, {0, 51}}, {0x0707, {400, 21}}, {0x0707, {800, 71}}};
            EXPECT_EQ(out, expected);
            EXPECT_EQ(f.arena.liveBytes(), 0u) << "the replaced fragment was released";
            if (!failed) break;
        }
    }
}

// Every truncation of fragments whose headers lie is offered to the collator: nothing throws
// and nothing is read outside a frame, a frame is taken only when its whole IPv4 header is
// there, and what is passed is left as it was.
TEST(Ipv4FragmentCollator, AnswersShortAndLyingFramesWithoutThrowing) {
    std::vector<Bytes> frames;
    for (uint8_t ihl = 0; ihl < 16; ++ihl) {
        Ipv4Spec ip;
        ip.ihl = ihl;
        ip.moreFragments = true;
        frames.push_back(
            builders::ipv4UdpFrame(builders::patternBytes(40), ip, {}, {Tagging::kVlan}));
        ip.protocol = builders::kProtocolAuthHeader;
        for (const uint8_t ahLength : {0, 3, 200}) {
            const Bytes udp = builders::udpDatagram(builders::patternBytes(16));
            frames.push_back(builders::encapsulate(
                0x0800, builders::ipv4Packet(ip, builders::authHeader(17, ahLength, udp))));
        }
    }
    Fixture f;
    for (const Bytes& full : frames) {
        for (std::size_t size = 0; size <= full.size(); ++size) {
            for (const bool fcs : {false, true}) {
                const Bytes frameBytes(full.begin(),
                                       full.begin() + static_cast<std::ptrdiff_t>(size));
                const Bytes record = recordOf(frameBytes, size, fcs);
                const auto view = EthernetContainer::create(
                    FrameRecordHeader::readFrom(record.data()), frameBytes.data(), true);
                const uint64_t l3 = view->l3Length();
                const uint64_t ihlBytes =
                    l3 >= 1 ? uint64_t{static_cast<uint8_t>(view->l3Start()[0] & 0x0F)} * 4 : 0;
                const std::size_t live = f.arena.liveBytes();
                CollationOutcome outcome = CollationOutcome::kRefused;
                ASSERT_NO_THROW(outcome = f.offer(record));
                if (outcome == CollationOutcome::kTaken) {
                    EXPECT_GE(l3, 20u);
                    EXPECT_GE(ihlBytes, 20u);
                    EXPECT_LE(ihlBytes, l3);
                } else {
                    ASSERT_EQ(outcome, CollationOutcome::kPassed);
                    EXPECT_EQ(f.arena.liveBytes(), live) << "a passed frame is not stored";
                }
            }
        }
    }
}

}  // namespace
}  // namespace wexlor
