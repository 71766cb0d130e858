// The IPv4 fragment collator and the collation step of mode 3, on a context of their own:
// arrival orders, interleaved datagrams, repeats, reuse of an Identification, fill bytes, the
// reset, running out of memory at every allocation, and short frames offered to the step.
#include "pipeline/ipv4_fragment_collator.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <tuple>
#include <vector>

#include "api/preprocessing_context.h"
#include "pipeline/collation_step.h"
#include "support/ip_frame_builder.h"

// Allocation failure on demand: while gAllocationsBeforeFailure is not negative, it counts the
// allocations that may still succeed, and the next one after those throws std::bad_alloc.
namespace {
long gAllocationsBeforeFailure = -1;
}  // namespace

void* operator new(std::size_t size) {
    if (gAllocationsBeforeFailure == 0) {
        gAllocationsBeforeFailure = -1;
        throw std::bad_alloc();
    }
    if (gAllocationsBeforeFailure > 0) --gAllocationsBeforeFailure;
    if (void* block = std::malloc(size != 0 ? size : 1)) return block;
    throw std::bad_alloc();
}
// GCC pairs the inlined free() with the operator new it sees at the call site and takes the two
// for a mismatch; here operator new is malloc().
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace wexlor {
namespace {

using test::Bytes;
using test::EthernetSpec;
using test::Ipv4Address;
using test::Ipv4Spec;
using test::Tagging;

constexpr uint32_t kOwnFlags = 0x10;  // a flag bit the records bring along
const Ipv4Address kDestination{198, 51, 100, 2};
const Ipv4Address kOtherDestination{198, 51, 100, 3};

std::unique_ptr<EthernetContainer> containerOf(const Bytes& frame, uint64_t timestamp,
                                               bool hasFcs = false, uint32_t flags = kOwnFlags) {
    FrameRecordHeader header;
    header.recordLength = static_cast<uint32_t>(40 + frame.size());
    header.recordType = 1;
    header.timestamp = timestamp;
    header.frameKind = hasFcs ? 0 : kFrameKindWithoutFcs;
    header.dataLength = static_cast<uint32_t>(frame.size());
    header.recordFlags = flags;
    return EthernetContainer::create(header, frame.data(), true);
}

// The three fragments of a 920-byte datagram (a UDP header and 912 bytes): offsets 0, 400 and
// 800 with 400, 400 and 120 payload bytes.
std::vector<Bytes> datagram(uint16_t identification, Ipv4Address destination = kDestination,
                            const EthernetSpec& ethernet = {}, std::size_t udpPayload = 912) {
    Ipv4Spec ip;
    ip.identification = identification;
    ip.destination = destination;
    const Bytes payload =
        test::udpDatagram(test::patternBytes(udpPayload, static_cast<uint8_t>(identification)));
    return test::ipv4Fragments(payload, 400, ip, ethernet);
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
    // The entry of this frame's datagram after the call, when it is still there.
    uint64_t bytesReceived = 0;
    uint64_t bytesExpected = 0;
    std::vector<Emitted> emitted{};  // the group this step completed, in order
    uint64_t groupKey = 0;           // its key in ipCompletedFrames
    bool hasFcs = false;
};

struct Scenario {
    const char* name;
    std::vector<Step> steps;
};

std::vector<Scenario> scenarios() {
    const std::vector<Bytes> a = datagram(0x0101);
    const std::vector<Bytes> b = datagram(0x0202);
    const std::vector<Bytes> aElsewhere = datagram(0x0101, kOtherDestination);
    const std::vector<Bytes> aReused = datagram(0x0101, kDestination, {}, 900);
    // The last fragment, of 8 payload bytes, is filled up to a minimum-size frame: 8 bytes count.
    const std::vector<Bytes> padded =
        datagram(0x0303, kDestination, {Tagging::kNone, 1, 2, true, false}, 400);
    const std::vector<Bytes> tagged =
        datagram(0x0404, kDestination, {Tagging::kVlan, 7, 8, true, true}, 400);
    const std::vector<Emitted> inOrder = {{0, 50}, {400, 20}, {800, 70}};

    return {
        {"in order",
         {{a[0], 50, 1, 400, 0}, {a[1], 20, 1, 800, 0}, {a[2], 70, 0, 0, 0, inOrder, 50}}},
        {"reversed",
         {{a[2], 70, 1, 120, 920}, {a[1], 20, 1, 520, 920}, {a[0], 50, 0, 0, 0, inOrder, 50}}},
        {"middle first",
         {{a[1], 20, 1, 400, 0}, {a[0], 50, 1, 800, 0}, {a[2], 70, 0, 0, 0, inOrder, 50}}},
        {"last second",
         {{a[0], 50, 1, 400, 0}, {a[2], 70, 1, 520, 920}, {a[1], 20, 0, 0, 0, inOrder, 50}}},
        {"first fragment last and latest",
         {{a[2], 70, 1, 120, 920},
          {a[1], 20, 1, 520, 920},
          {a[0], 90, 0, 0, 0, {{0, 90}, {400, 20}, {800, 70}}, 90}}},
        {"interleaved datagrams to one destination",
         {{a[0], 50, 1, 400, 0},
          {b[2], 71, 2, 120, 920},
          {a[1], 20, 2, 800, 0},
          {b[0], 51, 2, 520, 920},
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
         {{a[1], 20, 1, 400, 0},
          {a[0], 50, 1, 800, 0},
          {a[0], 10, 1, 800, 0},
          {a[2], 70, 0, 0, 0, {{0, 10}, {400, 20}, {800, 70}}, 10}}},
        {"repeated last fragment after completion starts a new entry",
         {{a[0], 50, 1, 400, 0},
          {a[1], 20, 1, 800, 0},
          {a[2], 70, 0, 0, 0, inOrder, 50},
          {a[2], 75, 1, 120, 920}}},
        {"Identification reused after completion",
         {{a[0], 50, 1, 400, 0},
          {a[1], 20, 1, 800, 0},
          {a[2], 70, 0, 0, 0, inOrder, 50},
          {aReused[2], 170, 1, 108, 908},
          {aReused[0], 150, 1, 508, 908},
          {aReused[1], 120, 0, 0, 0, {{0, 150}, {400, 120}, {800, 170}}, 150}}},
        {"fill bytes of a minimum-size last fragment do not count",
         {{padded[1], 60, 1, 8, 408}, {padded[0], 40, 0, 0, 0, {{0, 40}, {400, 60}}, 40}}},
        {"tagged fragments with FCS",
         {{tagged[0], 40, 1, 400, 0, {}, 0, true},
          {tagged[1], 60, 0, 0, 0, {{0, 40}, {400, 60}}, 40, true}}},
        // The completion test compares the sums alone: an empty first fragment meets 0 = 0.
        {"empty first fragment completes alone",
         {{test::ipv4Fragment({}, 0, true), 30, 0, 0, 0, {{0, 30}}, 30}}},
    };
}

const CollationEntry* entryOf(const PreprocessingContext& context, const EthernetContainer& frame) {
    const auto found = context.ipFragmentTable.find(
        IpFragmentKey{frame.getIpv4Identification(), frame.getIpv4SourceAddress(),
                      frame.getIpv4DestinationAddress(), test::kProtocolUdp});
    return found != context.ipFragmentTable.end() ? &found->second : nullptr;
}

TEST(Ipv4FragmentCollator, Scenarios) {
    for (const Scenario& scenario : scenarios()) {
        SCOPED_TRACE(scenario.name);
        PreprocessingContext context(1, 1000, kModeIpv4Fragments);
        for (std::size_t i = 0; i < scenario.steps.size(); ++i) {
            const Step& step = scenario.steps[i];
            SCOPED_TRACE("step " + std::to_string(i));
            auto frame = containerOf(step.frame, step.timestamp, step.hasFcs);
            const auto probe = frame->clone();
            const bool completed = collateIpv4Fragment(context, frame);
            EXPECT_EQ(frame, nullptr);
            EXPECT_EQ(completed, !step.emitted.empty());
            EXPECT_EQ(context.ipFragmentTable.size(), step.entriesAfter);
            if (const CollationEntry* entry = entryOf(context, *probe)) {
                EXPECT_FALSE(completed);
                EXPECT_EQ(entry->instanceId, probe->getIpv4Identification());
                EXPECT_EQ(entry->bytesReceived, step.bytesReceived);
                EXPECT_EQ(entry->bytesExpected, step.bytesExpected);
            } else {
                EXPECT_TRUE(completed) << "the entry went without completing";
            }

            std::vector<Emitted> emitted;
            for (const auto& [key, piece] : context.ipCompletedFrames.elements()) {
                EXPECT_EQ(key, step.groupKey);
                emitted.push_back({piece->getFragmentOffset(), piece->timestamp()});
                const uint32_t continuation =
                    piece->getFragmentOffset() != 0 ? kContinuationFlag : 0;
                EXPECT_EQ(piece->header().recordFlags, kOwnFlags | continuation);
            }
            EXPECT_EQ(emitted, step.emitted);
            context.ipCompletedFrames.clear();
        }
    }
}

TEST(Ipv4FragmentCollator, DatagramThatNeverCompletesIsDiscardedByTheReset) {
    PreprocessingContext context(1, 1000, kModeIpv4Fragments);
    const std::vector<Bytes> a = datagram(0x0505);
    for (const std::size_t index : {0, 2}) {
        auto frame = containerOf(a[index], 10 + index);
        EXPECT_FALSE(collateIpv4Fragment(context, frame));
    }
    EXPECT_TRUE(context.ipCompletedFrames.empty());
    ASSERT_EQ(context.ipFragmentTable.size(), 1u);
    EXPECT_EQ(context.ipFragmentTable.begin()->second.pieces.size(), 2u);

    context.flushBuffers();
    EXPECT_TRUE(context.ipFragmentTable.empty());
    // The missing fragment now starts a datagram of its own.
    auto frame = containerOf(a[1], 11);
    EXPECT_FALSE(collateIpv4Fragment(context, frame));
    EXPECT_EQ(context.ipFragmentTable.begin()->second.bytesReceived, 400u);
}

// What the context holds, for telling whether a failed call changed anything.
using Snapshot = std::tuple<std::vector<std::tuple<uint16_t, uint64_t, uint64_t, std::size_t>>,
                            std::size_t, std::size_t>;

Snapshot snapshotOf(const PreprocessingContext& context) {
    Snapshot s;
    for (const auto& [key, entry] : context.ipFragmentTable) {
        std::get<0>(s).emplace_back(key.identification, entry.bytesReceived, entry.bytesExpected,
                                    entry.pieces.size());
    }
    std::get<1>(s) = context.ipCompletedFrames.size();
    std::get<2>(s) = context.outputQueue.size();
    return s;
}

std::size_t framesHeld(const PreprocessingContext& context) {
    std::size_t held = context.ipCompletedFrames.size() + context.outputQueue.size();
    for (const auto& [key, entry] : context.ipFragmentTable) held += entry.pieces.size();
    return held;
}

// Runs out of memory at every allocation of every step in turn: a failed step either changed
// nothing and left the frame with the caller, or has the frame in its keeping; no empty entry
// stays behind; and once memory is back, every datagram still leaves whole and in order.
TEST(Ipv4FragmentCollator, RunningOutOfMemoryLosesNothing) {
    const std::vector<Bytes> a = datagram(0x0606);
    const std::vector<Bytes> b = datagram(0x0707);
    const std::vector<std::pair<Bytes, uint64_t>> steps = {
        {a[1], 20}, {b[0], 51}, {a[1], 25}, {a[0], 50}, {b[1], 21}, {a[2], 70}, {b[2], 71}};
    for (std::size_t failingStep = 0; failingStep < steps.size(); ++failingStep) {
        for (long allowed = 0;; ++allowed) {
            SCOPED_TRACE("step " + std::to_string(failingStep) + ", allocation " +
                         std::to_string(allowed));
            PreprocessingContext context(1, 1000, kModeIpv4Fragments);
            bool failed = false;
            for (std::size_t i = 0; i < steps.size(); ++i) {
                auto frame = containerOf(steps[i].first, steps[i].second);
                const Snapshot before = snapshotOf(context);
                // The repeat at step 2 replaces a stored frame; every other step adds one.
                const std::size_t heldAfter = framesHeld(context) + (i == 2 ? 0 : 1);
                if (i == failingStep) gAllocationsBeforeFailure = allowed;
                try {
                    EXPECT_EQ(offerIpv4Fragment(context, frame), CollationOutcome::kTaken);
                } catch (const std::bad_alloc&) {
                    failed = true;
                    if (frame != nullptr) {
                        EXPECT_EQ(snapshotOf(context), before);
                    } else {
                        EXPECT_EQ(framesHeld(context), heldAfter);
                    }
                }
                gAllocationsBeforeFailure = -1;
                for (const auto& [key, entry] : context.ipFragmentTable) {
                    EXPECT_FALSE(entry.pieces.empty());
                }
                // As insertion does: a group left behind by a failed drain moves on first, and a
                // frame that was not taken is offered again.
                context.drainCompletedFrames(context.ipCompletedFrames);
                if (frame != nullptr) {
                    EXPECT_EQ(offerIpv4Fragment(context, frame), CollationOutcome::kTaken);
                }
                EXPECT_EQ(framesHeld(context), heldAfter);
            }
            EXPECT_TRUE(context.ipFragmentTable.empty());
            std::vector<std::pair<uint16_t, Emitted>> out;
            while (!context.outputQueue.empty()) {
                const auto frame = context.outputQueue.popFront();
                out.push_back({frame->getIpv4Identification(),
                               {frame->getFragmentOffset(), frame->timestamp()}});
            }
            const std::vector<std::pair<uint16_t, Emitted>> expected = {
                {0x0606, {0, 50}}, {0x0606, {400, 25}}, {0x0606, {800, 70}},
                {0x0707, {0, 51}}, {0x0707, {400, 21}}, {0x0707, {800, 71}}};
            EXPECT_EQ(out, expected);
            if (!failed) break;
        }
    }
}

// Every truncation of fragments whose headers lie is offered to the step of mode 3: nothing
// throws and nothing is read outside a frame, a frame is taken only when its whole IPv4 header
// is there, and what is passed is left with the caller untouched.
TEST(Ipv4FragmentCollator, StepAnswersShortAndLyingFramesWithoutThrowing) {
    std::vector<Bytes> frames;
    for (uint8_t ihl = 0; ihl < 16; ++ihl) {
        Ipv4Spec ip;
        ip.ihl = ihl;
        ip.moreFragments = true;
        frames.push_back(test::ipv4UdpFrame(test::patternBytes(40), ip, {}, {Tagging::kVlan}));
        ip.protocol = test::kProtocolAuthHeader;
        for (const uint8_t ahLength : {0, 3, 200}) {
            const Bytes udp = test::udpDatagram(test::patternBytes(16));
            frames.push_back(test::encapsulate(
                0x0800, test::ipv4Packet(ip, test::authHeader(17, ahLength, udp))));
        }
    }
    PreprocessingContext context(1, 1000, kModeIpv4Fragments);
    for (const Bytes& full : frames) {
        for (std::size_t size = 0; size <= full.size(); ++size) {
            for (const bool fcs : {false, true}) {
                const Bytes frameBytes(full.begin(),
                                       full.begin() + static_cast<std::ptrdiff_t>(size));
                auto frame = containerOf(frameBytes, size, fcs);
                const uint64_t l3 = frame->l3Length();
                const uint64_t ihlBytes =
                    l3 >= 1 ? uint64_t{static_cast<uint8_t>(frame->l3Start()[0] & 0x0F)} * 4 : 0;
                CollationOutcome outcome = CollationOutcome::kRefused;
                ASSERT_NO_THROW(outcome = offerIpv4Fragment(context, frame));
                if (outcome == CollationOutcome::kTaken) {
                    EXPECT_EQ(frame, nullptr);
                    EXPECT_GE(l3, 20u);
                    EXPECT_GE(ihlBytes, 20u);
                    EXPECT_LE(ihlBytes, l3);
                } else {
                    ASSERT_EQ(outcome, CollationOutcome::kPassed);
                    ASSERT_NE(frame, nullptr);
                    EXPECT_EQ(frame->header().recordFlags, kOwnFlags);
                }
            }
        }
    }
}

}  // namespace
}  // namespace wexlor
