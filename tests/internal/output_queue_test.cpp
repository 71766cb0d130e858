// The output queue's ordering rule, against a plain reference model, and the drain of
// completed groups into it.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "api/preprocessing_context.h"
#include "pipeline/output_queue.h"

namespace wexlor {
namespace {

std::unique_ptr<EthernetContainer> frameWithId(uint64_t timestamp, uint64_t id) {
    FrameRecordHeader header;
    header.timestamp = timestamp;
    header.reserved24 = id;  // identifies the record
    header.recordLength = 40;
    return EthernetContainer::create(header, nullptr, true);
}

// Keys drawn from a narrow range (many ties) and mostly ascending with late arrivals near and
// far, interleaved with pops: the queue must agree with a multimap, which keeps equal keys in
// insertion order.
TEST(OutputQueue, AgreesWithAStableMultimapUnderMixedArrivals) {
    std::mt19937_64 random(12345);
    for (int round = 0; round < 20; ++round) {
        OutputQueue queue;
        std::multimap<uint64_t, uint64_t> reference;
        uint64_t clock = 1000;
        uint64_t nextId = 0;
        for (int step = 0; step < 3000; ++step) {
            const int action = static_cast<int>(random() % 10);
            if (action < 7) {
                uint64_t key = clock;
                const int lateness = static_cast<int>(random() % 20);
                if (lateness == 0) key = clock - std::min<uint64_t>(clock, random() % 900);  // far late
                else if (lateness < 4) key = clock - std::min<uint64_t>(clock, random() % 8);  // near late
                else clock += random() % 3;  // in order, often equal
                if (round % 5 == 0) key = random() % 4;  // only ties
                auto frame = frameWithId(key, nextId);
                queue.push(key, frame);
                ASSERT_EQ(frame, nullptr);
                reference.emplace(key, nextId);
                ++nextId;
            } else if (!reference.empty()) {
                ASSERT_EQ(queue.size(), reference.size());
                ASSERT_EQ(queue.frontKey(), reference.begin()->first);
                const auto frame = queue.popFront();
                ASSERT_EQ(frame->header().reserved24, reference.begin()->second) << "step " << step;
                reference.erase(reference.begin());
            }
        }
        while (!reference.empty()) {
            const auto frame = queue.popFront();
            ASSERT_EQ(frame->header().reserved24, reference.begin()->second);
            reference.erase(reference.begin());
        }
        EXPECT_TRUE(queue.empty());
    }
}

TEST(OutputQueue, EndOfStreamKeyStandsBehindAnOrdinaryRecordWithTheSameKey) {
    OutputQueue queue;
    auto ordinary = frameWithId(UINT64_MAX, 1);
    auto eos = frameWithId(0, 2);
    auto later = frameWithId(UINT64_MAX, 3);
    queue.push(UINT64_MAX, ordinary);
    queue.push(kEndOfStreamKey, eos);
    queue.push(UINT64_MAX, later);  // an equal key placed later goes behind
    EXPECT_EQ(queue.popFront()->header().reserved24, 1u);
    EXPECT_EQ(queue.popFront()->header().reserved24, 2u);
    EXPECT_EQ(queue.popFront()->header().reserved24, 3u);
}

TEST(DrainCompletedFrames, PlacesTheGroupBehindEqualKeysAndInFrontOfLargerOnes) {
    PreprocessingContext context(1, 100, 3);
    const uint64_t t = 500;
    uint64_t id = 0;
    for (uint64_t key : {t + 1, t - 1, t}) {
        auto frame = frameWithId(key, id++);
        context.queueFrame(key, frame);
    }
    const uint64_t bytesBefore = context.queuedBytes;
    for (int piece = 0; piece < 3; ++piece) {
        auto frame = frameWithId(t + 10 + piece, 100 + piece);  // own timestamps, group key t
        context.ipCompletedFrames.insert(t, frame);
    }
    context.drainCompletedFrames(context.ipCompletedFrames);
    EXPECT_TRUE(context.ipCompletedFrames.empty());
    EXPECT_EQ(context.queuedBytes, bytesBefore + 3 * 48);

    std::vector<uint64_t> order;
    while (!context.outputQueue.empty()) order.push_back(context.outputQueue.popFront()->header().reserved24);
    EXPECT_EQ(order, (std::vector<uint64_t>{1, 2, 100, 101, 102, 0}));
}

}  // namespace
}  // namespace wexlor
