// The arena that holds a stream's records: placement and reuse of chunks, records larger than a
// chunk, and the bound on memory kept alive by records that stay behind.
#include "pipeline/record_arena.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "builders/ip.h"
#include "builders/record.h"
#include "pipeline/stream.h"
#include "support/output_records.h"

namespace wexlor {
namespace {

std::vector<uint8_t> bytesOf(std::size_t length, uint8_t tag) {
    std::vector<uint8_t> bytes(length);
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(tag + i);
    return bytes;
}

TEST(RecordArena, StoresBytesAsGivenAndReusesEmptiedChunks) {
    RecordArena arena;
    std::vector<RecordRef> refs;
    std::vector<std::vector<uint8_t>> originals;
    for (int i = 0; i < 2000; ++i) {  // about 3.5 chunks of 112-byte records
        originals.push_back(bytesOf(112, static_cast<uint8_t>(i)));
        refs.push_back(arena.store(originals.back().data(), 112));
    }
    for (std::size_t i = 0; i < refs.size(); ++i) {
        ASSERT_EQ(std::memcmp(arena.at(refs[i]), originals[i].data(), 112), 0) << i;
    }
    EXPECT_EQ(arena.liveBytes(), 2000u * 112);
    const std::size_t footprint = arena.footprint();
    EXPECT_GE(footprint, arena.liveBytes());
    EXPECT_LE(footprint, arena.liveBytes() + RecordArena::kChunkSize) << "chunks are filled";
    const uint8_t* const lastPlace = arena.at(refs.back());
    for (const RecordRef& r : refs) arena.release(r, 112);
    EXPECT_EQ(arena.liveBytes(), 0u);
    EXPECT_EQ(arena.footprint(), RecordArena::kChunkSize) << "only the current chunk is in use";
    // The current chunk is used again from its start, and the emptied full-size chunks are kept
    // for the next lot, which needs at most one chunk more than the first (small first chunks are
    // given back, full-size ones made in their place).
    const RecordRef again = arena.store(originals[0].data(), 112);
    EXPECT_EQ(again.chunk, refs.back().chunk);
    EXPECT_LE(arena.at(again), lastPlace);
    for (int i = 1; i < 2000; ++i) refs[i] = arena.store(originals[i].data(), 112);
    EXPECT_LE(arena.footprint(), footprint + RecordArena::kChunkSize);
    arena.clear(false);
    EXPECT_EQ(arena.footprint(), 0u);
}

TEST(RecordArena, RecordLargerThanAChunkGetsOneOfItsOwn) {
    RecordArena arena;
    const std::vector<uint8_t> small = bytesOf(200, 1);
    const std::vector<uint8_t> large = bytesOf(RecordArena::kChunkSize + 1000, 2);
    const RecordRef a = arena.store(small.data(), small.size());
    const RecordRef b = arena.store(large.data(), large.size());
    const RecordRef c = arena.store(small.data(), small.size());
    EXPECT_NE(a.chunk, b.chunk);
    EXPECT_EQ(a.chunk, c.chunk) << "the current chunk goes on after the large record";
    EXPECT_EQ(std::memcmp(arena.at(b), large.data(), large.size()), 0);
    arena.release(b, large.size());
    EXPECT_EQ(arena.footprint(), RecordArena::kFirstChunkSize);
}

// Each step of the first chunks (4 to 64 KiB) made current and emptied, then a record of every
// size class: it is placed whole (in the emptied chunk when it fits, else in another, the emptied
// one given back), the records after it too, and releasing them all leaves one chunk at most.
TEST(RecordArena, EverySizeAfterTheCurrentChunkOfEveryStepEmptied) {
    std::vector<std::size_t> sizes = {8, 56, 112, 1566};
    for (std::size_t step = 4096; step <= RecordArena::kChunkSize; step *= 2) {
        for (const std::size_t near : {step - 9, step - 8, step - 1, step, step + 1, step + 8}) {
            sizes.push_back(near);
        }
    }
    for (std::size_t frame = 9000; frame <= 9018; ++frame) sizes.push_back(48 + frame);
    for (const std::size_t large : {70000, 200001}) sizes.push_back(large);

    for (int steps = 0; steps <= 4; ++steps) {
        for (const std::size_t size : sizes) {
            SCOPED_TRACE(std::to_string(steps) + " steps, size " + std::to_string(size));
            RecordArena arena;
            // Each record fills a chunk of the next step exactly: 4 KiB, 8 KiB, ...
            std::vector<RecordRef> chain;
            std::vector<std::vector<uint8_t>> chainBytes;
            for (int i = 0; i <= steps; ++i) {
                chainBytes.push_back(bytesOf(std::size_t{4096} << i, static_cast<uint8_t>(i)));
                chain.push_back(arena.store(chainBytes.back().data(), chainBytes.back().size()));
            }
            const std::size_t emptiedCapacity = std::size_t{4096} << steps;
            ASSERT_EQ(arena.footprint(), 2 * emptiedCapacity - 4096);
            for (std::size_t i = 0; i < chain.size(); ++i)
                arena.release(chain[i], chainBytes[i].size());
            ASSERT_EQ(arena.footprint(), emptiedCapacity) << "only the current chunk is left";

            const std::vector<uint8_t> record = bytesOf(size, 0x40);
            const RecordRef placed = arena.store(record.data(), record.size());
            const std::size_t stored = RecordArena::storedSize(size);
            if (stored <= emptiedCapacity) {
                EXPECT_EQ(arena.footprint(), emptiedCapacity) << "placed in the emptied chunk";
            } else if (stored <= RecordArena::kChunkSize) {
                // One other chunk (chunk sizes are powers of two), the emptied one given back.
                const std::size_t footprint = arena.footprint();
                EXPECT_GE(footprint, stored);
                EXPECT_LE(footprint, RecordArena::kChunkSize);
                EXPECT_EQ(footprint & (footprint - 1), 0u) << footprint;
            } else {
                EXPECT_EQ(arena.footprint(), emptiedCapacity + stored) << "a chunk of its own";
            }
            std::vector<RecordRef> refs = {placed};
            std::vector<std::vector<uint8_t>> originals = {record};
            for (const std::size_t more : {9048, 112, 65536, 4000, 70000, 56}) {
                originals.push_back(bytesOf(more, static_cast<uint8_t>(more)));
                refs.push_back(arena.store(originals.back().data(), more));
            }
            for (std::size_t i = 0; i < refs.size(); ++i) {
                ASSERT_EQ(std::memcmp(arena.at(refs[i]), originals[i].data(), originals[i].size()),
                          0)
                    << i;
            }
            for (std::size_t i = 0; i < refs.size(); ++i)
                arena.release(refs[i], originals[i].size());
            EXPECT_EQ(arena.liveBytes(), 0u);
            EXPECT_LE(arena.footprint(), RecordArena::kChunkSize);
        }
    }
}

// A stream that ends with records still queued: the reset before the next stream empties the
// chunks it keeps for reuse, so the next stream, storing and retrieving, holds only what it holds
// and moves nothing.
TEST(RecordArena, ResetAfterAnEndOfStreamWithRecordsLeftEmptiesTheKeptChunks) {
    Stream stream(1, 1u << 30, WEXLOR_MODE_TIME_ORDER);
    std::vector<uint8_t> out(1 << 20);
    uint8_t ended = 0;
    uint64_t consumed = 0;
    builders::Bytes first;
    for (int i = 0; i < 600; ++i)
        builders::append(first, builders::frameRecord(i, 9000));  // 84 chunks
    builders::append(first, builders::endOfStreamRecord());
    ASSERT_EQ(stream.insert(first.data(), first.size(), &ended, &consumed), WEXLOR_OK);
    ASSERT_EQ(ended, 1);

    for (uint64_t i = 0; i < 400; ++i) {  // more records than the kept chunks hold
        const builders::Bytes record = builders::frameRecord(i, i % 2 == 0 ? 9000 : 100);
        ended = 0;
        consumed = 0;
        ASSERT_EQ(stream.insert(record.data(), record.size(), &ended, &consumed), WEXLOR_OK);
        uint64_t written = 0;
        stream.retrieve(out.data(), out.size(), false, &written);
        ASSERT_LE(stream.arena().footprint(),
                  2 * stream.arena().liveBytes() + RecordArena::kChunkSize)
            << i;
    }
    EXPECT_FALSE(stream.arena().worthEvacuating());
    EXPECT_EQ(stream.statistics().queuedFrames, 1u);
}

TEST(RecordArena, EvacuationEmptiesSparseChunks) {
    RecordArena arena;
    std::vector<RecordRef> kept;
    const std::vector<uint8_t> record = bytesOf(104, 7);
    for (int i = 0; i < 40000; ++i) {
        const RecordRef r = arena.store(record.data(), record.size());
        if (i % 200 == 0) {
            kept.push_back(r);
        } else {
            arena.release(r, record.size());
        }
    }
    // One record in 200 keeps each chunk alive.
    EXPECT_GT(arena.footprint(), 50 * arena.liveBytes());
    ASSERT_TRUE(arena.worthEvacuating());
    arena.beginEvacuation();
    for (RecordRef& r : kept) arena.relocate(r, record.size());
    arena.endEvacuation();
    EXPECT_LE(arena.footprint(), 2 * RecordArena::kChunkSize);
    for (const RecordRef& r : kept)
        EXPECT_EQ(std::memcmp(arena.at(r), record.data(), record.size()), 0);
    EXPECT_FALSE(arena.worthEvacuating());
}

// A mode-3 stream in which every datagram loses a fragment and every round also brings a record
// stamped far in the future, later rounds earlier (so they take the queue's late path): the
// fragments and the far records left behind are spread over the whole input, yet the stream's
// memory stays near what it holds, and what was moved comes out byte for byte.
TEST(RecordArena, RecordsLeftBehindDoNotPinTheirChunks) {
    constexpr int kRounds = 400;
    constexpr uint64_t kFar = UINT64_MAX - 100000;
    Stream stream(kRounds, 1u << 30, WEXLOR_MODE_IPV4_FRAGMENTS);
    std::vector<uint8_t> out(1 << 20);
    std::vector<builders::Bytes> far;
    uint64_t timestamp = 0;
    for (int round = 0; round < kRounds; ++round) {
        builders::Bytes buffer;
        builders::Ipv4Spec ip;
        ip.identification = static_cast<uint16_t>(round);
        ip.moreFragments = true;
        builders::append(buffer, builders::frameRecordOf(
                                     ++timestamp, builders::ipv4Fragment(builders::patternBytes(64),
                                                                         0, true, ip)));
        for (int i = 0; i < 600; ++i)
            builders::append(buffer, builders::frameRecord(++timestamp, 100));
        far.push_back(builders::frameRecord(kFar - static_cast<uint64_t>(round), 100,
                                            static_cast<uint8_t>(round)));
        builders::append(buffer, far.back());
        uint8_t ended = 0;
        uint64_t consumed = 0;
        ASSERT_EQ(stream.insert(buffer.data(), buffer.size(), &ended, &consumed), WEXLOR_OK);
        uint64_t written = 0;
        stream.retrieve(out.data(), out.size(), false, &written);
        ASSERT_GT(written, 0u);
    }
    const RecordArena& arena = stream.arena();
    EXPECT_GE(arena.liveBytes(), kRounds * (96u + 152u));  // the fragments and the far records
    EXPECT_LE(arena.footprint(),
              2 * arena.liveBytes() + 16 * RecordArena::kChunkSize + RecordArena::kChunkSize);

    // Complete the first datagram and end the stream: its fragments, moved more than once, and
    // the far records, in time order, come back byte for byte.
    builders::Ipv4Spec ip;
    ip.identification = 0;
    ip.moreFragments = true;
    const builders::Bytes first =
        builders::frameRecordOf(1, builders::ipv4Fragment(builders::patternBytes(64), 0, true, ip));
    const builders::Bytes last = builders::frameRecordOf(
        ++timestamp, builders::ipv4Fragment(builders::patternBytes(8), 64, false, ip));
    const builders::Bytes input = builders::concat({last, builders::endOfStreamRecord()});
    uint8_t ended = 0;
    uint64_t consumed = 0;
    ASSERT_EQ(stream.insert(input.data(), input.size(), &ended, &consumed), WEXLOR_OK);
    uint64_t written = 0;
    stream.retrieve(out.data(), out.size(), false, &written);
    const std::vector<test::OutputRecord> records = test::parseRecords(out.data(), written);
    ASSERT_EQ(records.size(), 2u + kRounds + 1);
    auto frameOf = [](const builders::Bytes& record) {
        return builders::Bytes(record.begin() + WEXLOR_RECORD_HEADER_SIZE, record.end());
    };
    EXPECT_EQ(records[0].header.timestamp, 1u) << "the completed datagram leaves first";
    EXPECT_EQ(records[0].frame, frameOf(first));
    EXPECT_EQ(records[1].frame, frameOf(last));
    for (int i = 0; i < kRounds; ++i) {
        EXPECT_EQ(records[2 + i].frame, frameOf(far[kRounds - 1 - i])) << i;
    }
}

}  // namespace
}  // namespace wexlor
