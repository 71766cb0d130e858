// The collation table and the piece list on their own: keys chosen to collide under a fixed
// hash, the list of groups by age through growth, erasure and shrinking, and the piece list and
// coverage against a plain model over every arrival order.
#include "pipeline/collation_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <random>
#include <vector>

#include "pipeline/collation_entry.h"
#include "pipeline/ipv4_fragment_key.h"
#include "pipeline/tp_segment_key.h"

namespace wexlor {
namespace {

constexpr uint64_t kGolden = 0x9E3779B97F4A7C15ULL;

// Keys that an unkeyed mix of the packed words would send to one home slot: the address word
// cancels what the Identification adds, and a TP destination's low bits cancel the source port.
std::vector<IpFragmentKey> collidingIpv4Keys(uint32_t count) {
    std::vector<IpFragmentKey> keys;
    for (uint32_t id = 0; id < count; ++id) {
        const uint64_t addresses = 0x0123456789ABCDEFULL ^ (((uint64_t{id} << 8) | 17) * kGolden);
        keys.emplace_back(static_cast<uint16_t>(id), static_cast<uint32_t>(addresses >> 32),
                          static_cast<uint32_t>(addresses), uint8_t{17});
    }
    return keys;
}
std::vector<TpSegmentKey> collidingTpKeys(uint32_t count) {
    std::vector<TpSegmentKey> keys;
    for (uint32_t port = 0; port < count; ++port) {
        keys.emplace_back(TpSegmentKey::makeMessageKey(1, 2, 3), 0xC6336400u ^ port, 0xC6336401u,
                          static_cast<uint16_t>(port), uint16_t{1});
    }
    return keys;
}

template <class Key>
void expectShortProbes(const std::vector<Key>& keys) {
    CollationTable<Key> table(42);
    for (const Key& key : keys) {
        bool inserted = false;
        table.findOrInsert(key, inserted).entry.pieces.insert(Piece{});
        ASSERT_TRUE(inserted);
    }
    EXPECT_EQ(table.size(), keys.size());
    // A fixed hash puts all of them in one run; the keyed one spreads them as random keys.
    EXPECT_LT(table.longestRun(), 128u);
    for (const Key& key : keys) {
        bool inserted = true;
        table.findOrInsert(key, inserted);
        EXPECT_FALSE(inserted);
    }
}

TEST(CollationTable, KeysChosenToCollideSpreadOut) {
    expectShortProbes(collidingIpv4Keys(65536));
    expectShortProbes(collidingTpKeys(65536));
}

TEST(CollationTable, SeedsDifferBetweenHandles) {
    int a = 0;
    int b = 0;
    EXPECT_NE(drawHashSeed(&a), drawHashSeed(&b));
    EXPECT_NE(drawHashSeed(&a), drawHashSeed(&a)) << "the process-wide count differs";
}

// The list by age holds every used slot once, in the order of their last touch, whatever
// growth, erasure (and the shifting it does) and trimming did; a burst leaves no large table.
TEST(CollationTable, ListKeepsTheOrderOfTouchesAndTheTableShrinksAfterABurst) {
    CollationTable<IpFragmentKey> table(7);
    std::vector<uint16_t> order;  // the model: identifications from oldest to newest touch
    auto keyOf = [](uint16_t id) { return IpFragmentKey(id, 1, 2, 17); };
    auto check = [&] {
        std::vector<uint16_t> listed;
        table.forEach([&](const auto& slot) { listed.push_back(slot.key.identification()); });
        ASSERT_EQ(listed, order);
    };
    std::mt19937 random(3);
    for (uint16_t id = 0; id < 5000; ++id) {
        bool inserted = false;
        table.findOrInsert(keyOf(id), inserted).entry.pieces.insert(Piece{});
        order.push_back(id);
        if (id % 7 == 0) {  // touch an older one
            const uint16_t old = order[random() % order.size()];
            table.touch(table.findOrInsert(keyOf(old), inserted));
            order.erase(std::find(order.begin(), order.end(), old));
            order.push_back(old);
        }
    }
    check();
    const std::size_t burst = table.capacity();
    EXPECT_GE(burst, 8192u);
    while (!order.empty()) {
        const uint16_t id = order[random() % order.size()];
        bool inserted = false;
        auto& slot = table.findOrInsert(keyOf(id), inserted);
        ASSERT_FALSE(inserted);
        slot.entry.pieces.clear();
        table.erase(slot);
        order.erase(std::find(order.begin(), order.end(), id));
        if (order.size() % 251 == 0) {
            table.trim();
            check();
        }
    }
    table.trim();
    EXPECT_EQ(table.oldest(), nullptr);
    EXPECT_LE(table.capacity(), CollationTable<IpFragmentKey>::kMinimumCapacity * 2);
}

// The bytes a set of (offset, length) pieces covers, by brute force: the end of the prefix from
// 0 with no gap, and whether every piece with payload lies within it.
struct Model {
    std::map<uint32_t, uint32_t> pieces;
    uint64_t prefix() const {
        uint64_t covered = 0;
        for (const auto& [offset, length] : pieces) {
            if (length == 0) continue;
            if (offset > covered) break;
            covered = std::max(covered, uint64_t{offset} + length);
        }
        return covered;
    }
};

// Pieces in random, ascending and descending order, some overlapping, some empty: after every
// insertion the list finds exactly the stored offsets and the coverage is the model's; in the
// end the list sorts into offset order.
TEST(PieceList, FindsAndCoversAsAPlainModelInAnyArrivalOrder) {
    std::mt19937 random(11);
    for (int trial = 0; trial < 60; ++trial) {
        SCOPED_TRACE(trial);
        const uint32_t count = 1 + random() % 300;
        std::vector<uint32_t> offsets(count);
        for (uint32_t i = 0; i < count; ++i) offsets[i] = i * 16;
        if (trial % 3 == 1) std::reverse(offsets.begin(), offsets.end());
        if (trial % 3 == 2) std::shuffle(offsets.begin(), offsets.end(), random);
        PieceList list;
        Coverage coverage;
        Model model;
        for (const uint32_t offset : offsets) {
            // Mostly exact 16-byte pieces; some reach into the next ones, some carry nothing.
            const uint32_t kind = random() % 8;
            const uint32_t length = kind == 0 ? 0 : kind == 1 ? 40 : 16;
            coverage = coverage.adding(&list, offset, length, false);
            list.reserveOneMore();
            list.insert(Piece{{0, offset}, offset, length, 0});
            model.pieces[offset] = length;
            ASSERT_EQ(coverage.coveredTo, model.prefix());
            for (const uint32_t probe : {offset, offset + 8, offsets.front()}) {
                const Piece* found = list.find(probe);
                ASSERT_EQ(found != nullptr, model.pieces.count(probe) == 1) << probe;
                if (found != nullptr) {
                    ASSERT_EQ(found->offset, probe);
                }
            }
            const auto next = model.pieces.lower_bound(offset / 2);
            const Piece* first = list.firstFrom(offset / 2);
            ASSERT_EQ(first != nullptr, next != model.pieces.end());
            if (first != nullptr) {
                ASSERT_EQ(first->offset, next->first);
            }
        }
        list.sortByOffset();
        std::vector<uint32_t> sorted;
        for (const Piece& p : list) sorted.push_back(p.offset);
        std::vector<uint32_t> expected = offsets;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(sorted, expected);
    }
}

}  // namespace
}  // namespace wexlor
