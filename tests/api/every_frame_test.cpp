// Two promises of collation, through the C interface: a collated group always leaves back to
// back, however retrieval was cut and whatever arrives late; and with WEXLOR_KEEP_EVERY_FRAME
// every accepted frame record leaves exactly once, before the end-of-stream record, with the
// library's verdict in its flags.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "builders/ip.h"
#include "builders/record.h"
#include "builders/someip.h"
#include "support/handle.h"
#include "wexlor/wexlor.h"
#include "wexlor/wexlor_record.h"

namespace wexlor::test {
namespace {

using namespace builders;

constexpr uint32_t kMode3 = WEXLOR_MODE_IPV4_FRAGMENTS;
constexpr uint32_t kMode1 = WEXLOR_MODE_SOMEIP_TP;
constexpr uint32_t kKeep = WEXLOR_KEEP_EVERY_FRAME;
constexpr uint32_t kOwnedFlags = WEXLOR_CONTINUATION_FLAG | WEXLOR_VERDICT_MASK;

// The fragments of a 24-byte UDP datagram (8 header bytes and 16 of payload, from `content`)
// with Identification `id`, in fragments of `size` payload bytes.
std::vector<Bytes> datagram(uint16_t id, uint8_t content = 0, uint32_t size = 8) {
    Ipv4Spec ip;
    ip.identification = id;
    return ipv4Fragments(udpDatagram(patternBytes(16, content)), size, ip);
}

// The three segments of an 80-byte SOME/IP-TP message of Session ID `session`.
std::vector<Bytes> message(uint16_t session, uint8_t content = 0) {
    std::vector<Bytes> frames;
    for (SomeIpSpec s : tpSegments(patternBytes(80, static_cast<uint8_t>(content + session)), 32)) {
        s.sessionId = session;
        frames.push_back(ipv4UdpFrame(someIpMessage(s)));
    }
    return frames;
}

// A UDP frame whose 4 payload bytes hold no SOME/IP message.
Bytes noSomeIp() { return ipv4UdpFrame(patternBytes(4)); }

// A frame that is no piece of anything: ARP.
Bytes plain() { return arpRequest(); }

struct Out {
    uint64_t timestamp;
    uint32_t verdict;
    bool continuation;
    bool operator==(const Out& o) const {
        return timestamp == o.timestamp && verdict == o.verdict && continuation == o.continuation;
    }
};
std::ostream& operator<<(std::ostream& os, const Out& o) {
    return os << "{" << o.timestamp << ", 0x" << std::hex << o.verdict << std::dec
              << (o.continuation ? ", cont" : "") << "}";
}

std::vector<Out> outsOf(const std::vector<OutputRecord>& records) {
    std::vector<Out> out;
    for (const OutputRecord& r : records) {
        if (WexlorRecord_IsEndOfStream(&r.header)) continue;
        out.push_back({r.header.timestamp, WexlorRecord_Verdict(&r.header),
                       WexlorRecord_IsContinuation(&r.header) != 0});
    }
    return out;
}

// One step of a host: insert a frame under a timestamp, or retrieve.
struct Step {
    enum Kind { kInsert, kGet } kind;
    uint64_t timestamp = 0;
    Bytes frame;
    uint64_t bufferSize = 1 << 20;
    bool single = false;
};
Step in(uint64_t timestamp, const Bytes& frame) { return {Step::kInsert, timestamp, frame}; }
Step get(uint64_t bufferSize = 1 << 20, bool single = false) {
    return {Step::kGet, 0, {}, bufferSize, single};
}

// The timestamps of the frame records, in order.
std::vector<uint64_t> frameTimestamps(const std::vector<OutputRecord>& records) {
    std::vector<uint64_t> out;
    for (const Out& o : outsOf(records)) out.push_back(o.timestamp);
    return out;
}

// Runs the steps, then ends the stream and drains it; returns every record given out.
std::vector<OutputRecord> run(uint64_t low, uint64_t high, uint32_t mode,
                              const std::vector<Step>& steps) {
    Handle h(low, high, mode);
    std::vector<OutputRecord> out;
    auto take = [&](const GetResult& r) {
        if (r.status == WEXLOR_OK) out.insert(out.end(), r.records.begin(), r.records.end());
    };
    for (const Step& s : steps) {
        if (s.kind == Step::kInsert) {
            EXPECT_EQ(h.insert(frameRecordOf(s.timestamp, s.frame)).status, WEXLOR_OK)
                << "at timestamp " << s.timestamp;
        } else {
            take(h.get(s.bufferSize, s.single));
        }
    }
    EXPECT_EQ(h.insert(endOfStreamRecord()).endOfStream, 1);
    for (GetResult r = h.get(); r.status == WEXLOR_OK && r.written != 0; r = h.get()) take(r);
    return out;
}

// ---- a group stays whole ----

struct WholeGroupCase {
    const char* name;
    uint32_t mode;
    uint64_t low;
    std::vector<Step> steps;
    std::vector<uint64_t> output;  // timestamps of the frame records given out, in order
};

std::vector<WholeGroupCase> wholeGroupCases() {
    const std::vector<Bytes> g = datagram(0x0101, 0, 16);  // two fragments
    const std::vector<Bytes> m = message(7);               // three segments
    // The size of the record of plain() under a timestamp, and of the first fragment's.
    const uint64_t plainSpan = frameRecordOf(0, plain()).size();
    const uint64_t firstSpan = frameRecordOf(0, g[0]).size();
    return {
        {"cut by the low watermark; one late record",
         kMode3,
         2,
         {in(100, plain()), in(200, g[0]), in(201, g[1]), get(), in(300, plain()), get(),
          in(150, plain()), get()},
         {100, 200, 201, 150, 300}},
        {"cut by the low watermark; late records keep their own order behind the group",
         kMode3,
         2,
         {in(100, plain()), in(200, g[0]), in(201, g[1]), get(), in(300, plain()), get(),
          in(150, plain()), in(120, plain()), get()},
         {100, 200, 201, 120, 150, 300}},
        {"cut by the buffer size",
         kMode3,
         1,
         {in(100, plain()), in(200, g[0]), in(201, g[1]), in(300, plain()),
          get(plainSpan + firstSpan), in(150, plain()), get()},
         {100, 200, 201, 150, 300}},
        {"cut by single-record retrieval, twice",
         kMode1,
         1,
         {in(200, m[0]), in(201, m[1]), in(202, m[2]), in(300, plain()), get(1 << 20, true),
          in(150, plain()), get(1 << 20, true), in(140, plain()), get()},
         {200, 201, 202, 140, 150, 300}},
        {"a group given out whole is not held: late records sort as always",
         kMode3,
         1,
         {in(200, g[0]), in(201, g[1]), in(300, plain()), get(), in(150, plain()), get()},
         {200, 201, 150, 300}},
        {"records never more than the low watermark late: the usual order",
         kMode3,
         3,
         {in(100, plain()), in(200, g[0]), in(201, g[1]), in(190, plain()), get(), in(300, plain()),
          in(250, plain()), get()},
         {100, 190, 200, 201, 250, 300}},
    };
}

TEST(WholeGroups, ALateRecordNeverSplitsAGroup) {
    for (const WholeGroupCase& c : wholeGroupCases()) {
        for (const uint32_t option : {0u, kKeep}) {
            SCOPED_TRACE(std::string(c.name) + (option != 0 ? ", every frame kept" : ""));
            EXPECT_EQ(frameTimestamps(run(c.low, 100, c.mode | option, c.steps)), c.output);
        }
    }
}

// ---- every frame back, with its verdict ----

struct VerdictCase {
    const char* name;
    uint32_t mode;
    uint64_t high;              // more than the frames, so that nothing expires
    std::vector<Bytes> frames;  // inserted one per call, frame i under timestamp i + 1,
                                // and retrieved only at the end
    std::vector<Out> output;    // frame records given out, in order
};

std::vector<VerdictCase> verdictCases() {
    const std::vector<Bytes> a = datagram(0x0505, 0, 8);     // three fragments
    const std::vector<Bytes> b = datagram(0x0505, 0x40, 8);  // other bytes, same key
    const std::vector<Bytes> m = message(3);
    constexpr uint32_t kRepeat = WEXLOR_VERDICT_REPLACED_REPEAT;
    constexpr uint32_t kDisplaced = WEXLOR_VERDICT_DISPLACED;
    constexpr uint32_t kOpen = WEXLOR_VERDICT_OPEN_AT_END;
    constexpr uint32_t kNoSomeIp = WEXLOR_VERDICT_NO_SOMEIP;
    return {
        {"released, with the continuation flag on the later pieces",
         kMode3,
         1000,
         {a[0], a[1], a[2], plain()},
         {{1, 0, false}, {2, 0, true}, {3, 0, true}, {4, 0, false}}},
        {"the earlier copy of a repeat leaves at its own time",
         kMode3,
         1000,
         {a[0], a[1], a[1], a[2]},
         {{1, 0, false}, {3, 0, true}, {4, 0, true}, {2, kRepeat, false}}},
        {"other bytes at a held offset give up the group, piece by piece",
         kMode3,
         1000,
         {a[0], a[1], b[1], b[0], b[2]},
         {{1, kDisplaced, false}, {2, kDisplaced, false}, {4, 0, false}, {3, 0, true}, {5, 0, true}}},
        {"groups still open at the end leave before the end-of-stream record",
         kMode1,
         1000,
         {m[2], plain(), m[0]},
         {{1, kOpen, false}, {2, 0, false}, {3, kOpen, false}}},
        {"a UDP frame without a SOME/IP message is queued in mode 1",
         kMode1,
         1000,
         {m[0], noSomeIp(), m[1], m[2]},
         {{1, 0, false}, {3, 0, true}, {4, 0, true}, {2, kNoSomeIp, false}}},
    };
}

TEST(EveryFrame, EachRecordLeavesWithItsVerdict) {
    for (const VerdictCase& c : verdictCases()) {
        SCOPED_TRACE(c.name);
        std::vector<Step> steps;
        for (std::size_t i = 0; i < c.frames.size(); ++i) steps.push_back(in(i + 1, c.frames[i]));
        // Retrieved only at the end, so that the queue's own order shows.
        EXPECT_EQ(outsOf(run(1, c.high, c.mode | kKeep, steps)), c.output);
    }
}

// Expiry counts the records offered; a host that drains as it goes sees an expired piece leave
// at its own place in time once the window has passed it.
TEST(EveryFrame, ExpiredPiecesLeaveWhenTheWindowPassesThem) {
    const std::vector<Bytes> a = datagram(0x0606, 0, 8);  // three fragments; the first is lost
    const std::vector<Out> out =
        outsOf(run(1, 3, kMode3 | kKeep,
                   {in(1, a[2]), in(1, a[1]), get(), in(2, plain()), get(), in(3, plain()), get(),
                    in(4, plain()), get(), in(5, plain()), get()}));
    // The group's newest piece is the second record offered; before the sixth it is more than
    // 3 records back, and its pieces leave in offset order at their own time, behind what the
    // host had already taken.
    constexpr uint32_t kExpired = WEXLOR_VERDICT_EXPIRED;
    const std::vector<Out> expected = {{2, 0, false},        {3, 0, false}, {1, kExpired, false},
                                       {1, kExpired, false}, {4, 0, false}, {5, 0, false}};
    EXPECT_EQ(out, expected);
}

// The bits the library owns are its own on every frame record it gives out with the option, in
// every mode; without the option every bit of the input's flags comes out as it went in.
TEST(EveryFrame, TheLibraryOwnsTheContinuationAndVerdictBits) {
    const uint32_t inputFlags = 0xA0000000u | kOwnedFlags | 0x3u;
    const std::vector<Bytes> g = datagram(0x0707, 0, 16);
    for (const uint32_t mode : {1u, 2u, 3u, 4u}) {
        for (const uint32_t option : {0u, kKeep}) {
            SCOPED_TRACE("mode " + std::to_string(mode) + (option != 0 ? ", every frame" : ""));
            Handle h(1, 100, mode | option);
            Bytes records = frameRecordOf(10, plain(), false, inputFlags);
            append(records, frameRecordOf(11, g[0], false, inputFlags));
            append(records, frameRecordOf(12, g[1], false, inputFlags));
            append(records, endOfStreamRecord());
            ASSERT_EQ(h.insert(records).endOfStream, 1);
            const std::vector<OutputRecord> out = h.get().records;
            ASSERT_EQ(out.size(), 4u);
            for (std::size_t i = 0; i < 3; ++i) {
                const uint32_t flags = out[i].header.recordFlags;
                EXPECT_EQ(flags & ~kOwnedFlags, inputFlags & ~kOwnedFlags) << "record " << i;
                if (option == 0) {
                    EXPECT_EQ(flags, inputFlags) << "record " << i;
                } else {
                    // The second fragment continues the first when mode 3 collates them.
                    const bool continuation = mode == kMode3 && i == 2;
                    EXPECT_EQ(flags & kOwnedFlags,
                              continuation ? uint32_t{WEXLOR_CONTINUATION_FLAG} : 0u)
                        << "record " << i;
                }
            }
            EXPECT_EQ(out[3].header.recordFlags, 0u) << "the end-of-stream record as it came";
        }
    }
}

TEST(EveryFrame, TheOptionIsAcceptedInEveryModeAndUnknownBitsAreNot) {
    struct Case {
        uint32_t mode;
        WexlorStatus status;
    };
    const Case cases[] = {
        {1 | kKeep, WEXLOR_OK},           {2 | kKeep, WEXLOR_OK},
        {3 | kKeep, WEXLOR_OK},           {4 | kKeep, WEXLOR_OK},
        {kKeep, WEXLOR_INVALID_MODE},     {5 | kKeep, WEXLOR_INVALID_MODE},
        {3 | 0x400, WEXLOR_INVALID_MODE}, {3 | 0x80000000u, WEXLOR_INVALID_MODE},
        {3 | 0x10, WEXLOR_INVALID_MODE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("mode 0x" + std::to_string(c.mode));
        WexlorHandle* handle = nullptr;
        EXPECT_EQ(Wexlor_CreateHandle(&handle, 1, 2, c.mode), c.status);
        EXPECT_EQ(handle != nullptr, c.status == WEXLOR_OK);
        if (handle != nullptr) Wexlor_DestroyHandle(&handle);
    }
}

// In mode 1 with the option, a buffer of well-formed records is refused only from the first
// record that meets a full queue on, so a host offers the rest again from *bytesConsumed.
TEST(EveryFrame, BytesConsumedIsTheAcceptedPrefixInModeOne) {
    Bytes records;
    std::vector<uint64_t> expected;  // every record's timestamp
    for (uint16_t i = 0; i < 40; ++i) {
        const uint64_t t = 10 * i;
        const std::vector<Bytes> m = message(i);
        append(records, frameRecordOf(t + 1, m[0]));
        append(records, frameRecordOf(t + 2, noSomeIp()));
        append(records, frameRecordOf(t + 3, m[1]));
        append(records, frameRecordOf(t + 4, plain()));
        append(records, frameRecordOf(t + 5, m[2]));
        expected.insert(expected.end(), {t + 1, t + 2, t + 3, t + 4, t + 5});
    }
    Handle h(2, 5, kMode1 | kKeep);
    std::vector<OutputRecord> out;
    uint64_t offset = 0;
    int calls = 0;
    while (offset < records.size()) {
        ASSERT_LT(++calls, 1000);
        const Bytes rest(records.begin() + static_cast<std::ptrdiff_t>(offset), records.end());
        const InsertResult r = h.insert(rest);
        ASSERT_TRUE(r.status == WEXLOR_OK || r.status == WEXLOR_QUEUE_FULL) << r.status;
        offset += r.consumed;
        const GetResult g = h.get();
        out.insert(out.end(), g.records.begin(), g.records.end());
    }
    ASSERT_EQ(h.insert(endOfStreamRecord()).endOfStream, 1);
    const GetResult g = h.get();
    out.insert(out.end(), g.records.begin(), g.records.end());
    std::vector<uint64_t> got = timestampsOf(out);
    ASSERT_FALSE(got.empty());
    got.pop_back();  // the end-of-stream record
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected) << "every record comes out once";
    EXPECT_GT(calls, 2) << "the queue filled up along the way";
}

// A lossy, reordered capture with repeats, reused identifiers, other bytes at held offsets and
// frames without SOME/IP, fed in random batches and drained in random pieces: every accepted
// record comes out exactly once, byte for byte apart from the bits the library owns, before the
// end-of-stream record, and the released pieces of a group stand back to back in offset order.
TEST(EveryFrame, ALossyStreamGivesBackEveryRecordOnce) {
    for (const uint32_t mode : {kMode3, kMode1}) {
        SCOPED_TRACE(mode == kMode3 ? "mode 3" : "mode 1");
        std::mt19937 random(mode * 7919u);
        std::vector<Bytes> frames;
        for (uint16_t n = 0; n < 300; ++n) {
            // A key is reused every 16 groups, so that lost pieces meet a later group's.
            const uint16_t id = n % 16;
            std::vector<Bytes> pieces =
                mode == kMode3 ? datagram(id, static_cast<uint8_t>(n), 8) : message(id, n);
            std::vector<Bytes> sent;
            for (const Bytes& p : pieces) {
                const unsigned roll = random() % 20;
                if (roll == 0) continue;           // lost
                if (roll == 1) sent.push_back(p);  // repeated
                sent.push_back(p);
            }
            if (random() % 4 == 0) std::shuffle(sent.begin(), sent.end(), random);
            frames.insert(frames.end(), sent.begin(), sent.end());
            if (random() % 3 == 0) frames.push_back(mode == kMode1 ? noSomeIp() : plain());
        }
        // Timestamps rise by 10 a record, give or take 20, so that some records are a few
        // places late; the low bits tell the records apart.
        Bytes records;
        std::map<uint64_t, Bytes> sentByTime;  // every record under its unique timestamp
        for (std::size_t i = 0; i < frames.size(); ++i) {
            const uint64_t t = (1000 + i * 10 + random() % 40) * 4096 + i;
            const Bytes record = frameRecordOf(t, frames[i]);
            sentByTime.emplace(t, record);
            append(records, record);
        }
        ASSERT_LT(frames.size(), 4096u);

        Handle h(1 + random() % 8, 40, mode | kKeep);
        std::vector<OutputRecord> out;
        auto drain = [&](bool all) {
            for (;;) {
                const uint64_t size = all ? (1 << 20) : 100 + random() % 2000;
                const GetResult g = h.get(size, random() % 5 == 0);
                if (g.status != WEXLOR_OK || g.written == 0) return;
                out.insert(out.end(), g.records.begin(), g.records.end());
                if (!all) return;
            }
        };
        uint64_t offset = 0;
        while (offset < records.size()) {
            const uint64_t size = std::min<uint64_t>(records.size() - offset, 50 + random() % 3000);
            const Bytes batch(records.begin() + static_cast<std::ptrdiff_t>(offset),
                              records.begin() + static_cast<std::ptrdiff_t>(offset + size));
            const InsertResult r = h.insert(batch);
            ASSERT_TRUE(r.status == WEXLOR_OK || r.status == WEXLOR_QUEUE_FULL ||
                        (r.status == WEXLOR_INVALID_RECORD && r.consumed < size))
                << r.status;
            offset += r.consumed;
            drain(false);
            if (r.status == WEXLOR_QUEUE_FULL) drain(false);
        }
        ASSERT_EQ(h.insert(endOfStreamRecord()).endOfStream, 1);
        drain(true);

        ASSERT_FALSE(out.empty());
        EXPECT_TRUE(WexlorRecord_IsEndOfStream(&out.back().header)) << "the end comes last";
        out.pop_back();
        std::map<uint32_t, int> verdicts;
        std::map<uint64_t, int> seen;
        for (std::size_t i = 0; i < out.size(); ++i) {
            const OutputRecord& r = out[i];
            const auto sent = sentByTime.find(r.header.timestamp);
            ASSERT_NE(sent, sentByTime.end()) << "output record " << i << " was sent";
            ++seen[r.header.timestamp];
            ++verdicts[WexlorRecord_Verdict(&r.header)];
            const WexlorRecordHeader input = WexlorRecord_ReadHeader(sent->second.data());
            EXPECT_EQ(r.header.recordFlags & ~kOwnedFlags, input.recordFlags & ~kOwnedFlags);
            EXPECT_EQ(r.frame, Bytes(sent->second.begin() + 48, sent->second.end()));
            if (WexlorRecord_IsContinuation(&r.header)) {
                ASSERT_GT(i, 0u);
                EXPECT_EQ(WexlorRecord_Verdict(&r.header), 0u);
                EXPECT_EQ(WexlorRecord_Verdict(&out[i - 1].header), 0u)
                    << "a continuation follows a released piece of its group";
            }
        }
        EXPECT_EQ(seen.size(), sentByTime.size()) << "every record comes out";
        for (const auto& [t, n] : seen) EXPECT_EQ(n, 1) << "at " << t;
        EXPECT_GT(verdicts[0], 0);
        EXPECT_GT(verdicts[WEXLOR_VERDICT_REPLACED_REPEAT], 0);
        EXPECT_GT(verdicts[WEXLOR_VERDICT_EXPIRED] + verdicts[WEXLOR_VERDICT_DISPLACED], 0);
        EXPECT_GT(verdicts[WEXLOR_VERDICT_OPEN_AT_END] + verdicts[WEXLOR_VERDICT_EXPIRED], 0);
        if (mode == kMode1) {
            EXPECT_GT(verdicts[WEXLOR_VERDICT_NO_SOMEIP], 0);
        }
    }
}

}  // namespace
}  // namespace wexlor::test
