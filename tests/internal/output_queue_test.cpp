// The output queue's ordering rule, against a plain reference model, and its byte count.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "pipeline/output_queue.h"

namespace wexlor {
namespace {

// A reference that stands for record number id; the queue never looks behind it.
RecordRef recordNumber(uint64_t id) { return RecordRef{7, static_cast<uint32_t>(id)}; }
uint64_t numberOf(const OutputQueue::Entry& e) { return e.record.offset; }
uint64_t popNumber(OutputQueue& queue) {
    const uint64_t id = numberOf(queue.front());
    queue.popFront();
    return id;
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
                if (lateness == 0)
                    key = clock - std::min<uint64_t>(clock, random() % 900);  // far late
                else if (lateness < 4)
                    key = clock - std::min<uint64_t>(clock, random() % 8);  // near late
                else
                    clock += random() % 3;               // in order, often equal
                if (round % 5 == 0) key = random() % 4;  // only ties
                queue.push(key, recordNumber(nextId), 48);
                reference.emplace(key, nextId);
                ++nextId;
            } else if (!reference.empty()) {
                ASSERT_EQ(queue.size(), reference.size());
                ASSERT_EQ(queue.front().key, reference.begin()->first);
                ASSERT_EQ(popNumber(queue), reference.begin()->second) << "step " << step;
                reference.erase(reference.begin());
            }
        }
        EXPECT_EQ(queue.bytes(), 48 * nextId);
        while (!reference.empty()) {
            ASSERT_EQ(popNumber(queue), reference.begin()->second);
            reference.erase(reference.begin());
        }
        EXPECT_TRUE(queue.empty());
    }
}

TEST(OutputQueue, EndOfStreamKeyStandsBehindAnOrdinaryRecordWithTheSameKey) {
    OutputQueue queue;
    queue.push(UINT64_MAX, recordNumber(1), 48);
    queue.push(kEndOfStreamKey, recordNumber(2), 56);
    queue.push(UINT64_MAX, recordNumber(3), 48);  // an equal key placed later goes behind
    EXPECT_EQ(queue.bytes(), 152u);
    EXPECT_EQ(popNumber(queue), 1u);
    EXPECT_EQ(popNumber(queue), 2u);
    EXPECT_EQ(popNumber(queue), 3u);
}

// A completed group is pushed under its first piece's timestamp: behind the records already
// queued with that key, in front of larger ones, its pieces in the order pushed. Reserved room
// makes every push of the group safe, wherever it lands (ring or heap).
TEST(OutputQueue, GroupGoesBehindEqualKeysAndInFrontOfLargerOnes) {
    OutputQueue queue;
    const uint64_t t = 500;
    uint64_t id = 0;
    for (int i = 0; i < 100; ++i) queue.push(t + 1 + i, recordNumber(1000 + i), 48);  // far ahead
    for (uint64_t key : {t - 1, t}) queue.push(key, recordNumber(id++), 48);
    queue.reserve(3);
    for (int piece = 0; piece < 3; ++piece) queue.push(t, recordNumber(100 + piece), 48);
    EXPECT_EQ(queue.bytes(), 105u * 48);
    std::vector<uint64_t> order;
    for (int i = 0; i < 6; ++i) order.push_back(popNumber(queue));
    EXPECT_EQ(order, (std::vector<uint64_t>{0, 1, 100, 101, 102, 1000}));
    EXPECT_TRUE(queue.takeBytes(6 * 48));
    EXPECT_FALSE(queue.takeBytes(1000 * 48)) << "more than it holds";
    EXPECT_EQ(queue.bytes(), 99u * 48);
}

}  // namespace
}  // namespace wexlor
