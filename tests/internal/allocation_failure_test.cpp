// Running out of memory at every allocation the library makes, through the C interface.
//
// Each scenario is a host's whole session: create a handle, insert buffers of records (retrieving
// after each call), end the stream, start a new stream after it, flush, read the statistics,
// destroy. It runs once with nothing failing to count the library's allocations, then once for
// every allocation N with allocations N to N + burst - 1 failing. The host reacts as the
// documentation says: a failed creation is tried again, and after status 6 it retrieves and
// offers the records not consumed again. Every run must see only documented statuses, no
// exception, and every accepted record released exactly once (or discarded by a flush or by the
// reset after an end of stream, where the scenario says so). LeakSanitizer checks the rest.
#include <gtest/gtest.h>

#include <map>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "builders/ip.h"
#include "builders/record.h"
#include "builders/someip.h"
#include "support/test_allocator.h"
#include "wexlor/wexlor.h"

namespace wexlor {
namespace {

using builders::Bytes;
using builders::Ipv4Spec;
using builders::SomeIpSpec;

// One input record. Its id stands in reserved24, which the library carries through unchanged.
struct Input {
    Bytes bytes;
    uint64_t id = 0;
    bool collated = false;        // handed to a collator (a fragment or segment)
    bool droppedAtReset = false;  // of a group that never completes: discarded by the next reset
    bool endOfStream() const { return bytes.size() >= 12 && bytes[8] == 0x00 && bytes[9] == 0xF0; }
};

// A step of a scenario: a buffer of records to insert, or a flush.
struct Step {
    std::vector<Input> records;
    bool flush = false;
};

struct Scenario {
    std::string name;
    uint32_t mode = WEXLOR_MODE_TIME_ORDER;
    uint64_t low = 1, high = 1000;
    std::vector<Step> steps;  // each stream ends with a buffer whose last record is an end of stream
};

class ScenarioBuilder {
public:
    Input plain(Bytes record) { return tagged(std::move(record), false, false); }
    Input piece(Bytes record, bool dropped = false) {
        return tagged(std::move(record), true, dropped);
    }
    Input endOfStream() { return tagged(builders::endOfStreamRecord(++time_), false, false); }
    uint64_t nextTime() { return ++time_ * 10; }

private:
    Input tagged(Bytes record, bool collated, bool dropped) {
        Input in;
        in.id = ++id_;
        for (int i = 0; i < 8; ++i) record[24 + i] = static_cast<uint8_t>(in.id >> (8 * i));
        in.bytes = std::move(record);
        in.collated = collated;
        in.droppedAtReset = dropped;
        return in;
    }
    uint64_t id_ = 1000;
    uint64_t time_ = 0;
};

uint64_t idOf(const uint8_t* record) {
    uint64_t id = 0;
    for (int i = 0; i < 8; ++i) id |= uint64_t{record[24 + i]} << (8 * i);
    return id;
}

// Drives one handle through a scenario as a host would, checking every call.
class Host {
public:
    explicit Host(const Scenario& scenario) : scenario_(scenario) {
        for (const Step& step : scenario.steps) {
            for (const Input& in : step.records) inputs_[in.id] = &in;
        }
    }

    bool keepsEveryFrame() const { return (scenario_.mode & WEXLOR_KEEP_EVERY_FRAME) != 0; }

    void run() {
        create();
        if (handle_ == nullptr) return;
        for (const Step& step : scenario_.steps) {
            if (step.flush) {
                flush();
            } else {
                insertBuffer(step.records);
            }
            if (::testing::Test::HasFailure()) break;
        }
        destroy();
    }

private:
    // Calls into the library with allocations counted; reports whether an allocation failed
    // during the call and how many were made.
    template <class Call>
    WexlorStatus call(const char* what, Call&& f) {
        const unsigned long failedBefore = test::allocationFaults.failed;
        const unsigned long countBefore = test::allocationFaults.count;
        WexlorStatus status = -1;
        bool escaped = false;
        test::allocationFaults.counting = true;
        try {
            status = f();
        } catch (...) {
            escaped = true;
        }
        test::allocationFaults.counting = false;
        EXPECT_FALSE(escaped) << what << " let an exception escape";
        lastFailed_ = test::allocationFaults.failed != failedBefore;
        lastAllocations_ = test::allocationFaults.count - countBefore;
        return status;
    }

    void create() {
        for (int attempt = 0; attempt < 8; ++attempt) {
            WexlorHandle* h = reinterpret_cast<WexlorHandle*>(this);  // must be overwritten
            const WexlorStatus s = call("Wexlor_CreateHandle", [&] {
                return Wexlor_CreateHandle(&h, scenario_.low, scenario_.high, scenario_.mode);
            });
            if (!lastFailed_) {
                ASSERT_EQ(s, WEXLOR_OK);
                ASSERT_NE(h, nullptr);
                handle_ = h;
                return;
            }
            EXPECT_EQ(s, WEXLOR_INVALID_ARGUMENT)
                << "documented result of a handle that cannot be allocated";
            EXPECT_EQ(h, nullptr);
            if (s == WEXLOR_OK && h != nullptr) Wexlor_DestroyHandle(&h);
        }
        ADD_FAILURE() << "no handle after 8 attempts";
    }

    void insertBuffer(const std::vector<Input>& records) {
        Bytes buffer;
        for (const Input& in : records) builders::append(buffer, in.bytes);
        std::size_t next = 0;  // index of the first record not accepted yet
        uint64_t offset = 0;
        for (int attempt = 0; offset < buffer.size(); ++attempt) {
            ASSERT_LT(attempt, 8) << "the rest of the buffer is never accepted";
            if (ended_) startNewStream();
            uint8_t endOfStream = 2;
            uint64_t consumed = ~uint64_t{0};
            const WexlorStatus s = call("Wexlor_InsertFrames", [&] {
                return Wexlor_InsertFrames(handle_, buffer.data() + offset, buffer.size() - offset,
                                           &endOfStream, &consumed);
            });
            if (lastFailed_) {
                ASSERT_TRUE(s == WEXLOR_OK || s == WEXLOR_QUEUE_FULL)
                    << "status " << s << " on a failed allocation";
            } else {
                ASSERT_EQ(s, WEXLOR_OK);
            }
            // bytesConsumed covers whole records; those are accepted.
            uint64_t covered = 0;
            bool endOfStreamAccepted = false;
            while (covered < consumed && next < records.size()) {
                const Input& in = records[next++];
                covered += in.bytes.size();
                held_.insert(in.id);
                if (in.collated) {
                    ++collatedFrames_;
                    collatedBytes_ += in.bytes.size();
                }
                endOfStreamAccepted = endOfStreamAccepted || in.endOfStream();
            }
            ASSERT_EQ(covered, consumed) << "bytesConsumed does not end on a record boundary";
            EXPECT_EQ(endOfStream, endOfStreamAccepted ? 1 : 0);
            ended_ = ended_ || endOfStreamAccepted;
            offset += consumed;
            if (s == WEXLOR_OK) {
                ASSERT_EQ(offset, buffer.size()) << "status 0 with records left over";
            }
            retrieveAll();
        }
    }

    // The first insertion after an end of stream resets the handle: a group that never
    // completed is discarded there.
    void startNewStream() {
        for (auto it = held_.begin(); it != held_.end();) {
            it = inputs_.at(*it)->droppedAtReset ? held_.erase(it) : std::next(it);
        }
        EXPECT_TRUE(held_.empty()) << held_.size() << " records neither released nor discarded";
        held_.clear();
        collatedFrames_ = 0;
        collatedBytes_ = 0;
        ended_ = false;
    }

    void retrieveAll() {
        std::vector<uint8_t> out(1 << 16);
        for (int round = 0; round < 100; ++round) {
            uint64_t written = ~uint64_t{0};
            const WexlorStatus s = call("Wexlor_GetFrames", [&] {
                return Wexlor_GetFrames(handle_, out.data(), out.size(), 0, &written);
            });
            EXPECT_EQ(lastAllocations_, 0u) << "retrieval allocated";
            if (s == WEXLOR_BELOW_LOW_WATERMARK) {
                ASSERT_FALSE(ended_);
                break;
            }
            ASSERT_EQ(s, WEXLOR_OK);
            ASSERT_LE(written, out.size());
            for (uint64_t at = 0; at < written;) {
                ASSERT_GE(written - at, uint64_t{WEXLOR_RECORD_HEADER_SIZE});
                const uint8_t* record = out.data() + at;
                const uint64_t span = (uint64_t{record[4]} | uint64_t{record[5]} << 8 |
                                       uint64_t{record[6]} << 16 | uint64_t{record[7]} << 24) +
                                      8;
                ASSERT_LE(span, written - at);
                released(record, span);
                at += span;
            }
            if (written == 0) break;
        }
        checkStatistics();
    }

    void released(const uint8_t* record, uint64_t span) {
        const uint64_t id = idOf(record);
        const auto it = held_.find(id);
        ASSERT_NE(it, held_.end()) << "record " << id << " released but not held";
        held_.erase(it);
        const Input& in = *inputs_.at(id);
        // The bytes came out as they went in, bar the continuation flag the library sets; an
        // end-of-stream record comes out as its header and zero bytes.
        Bytes expected = in.bytes;
        Bytes actual(record, record + span);
        ASSERT_EQ(actual.size(), expected.size()) << "record " << id;
        expected[40] &= static_cast<uint8_t>(~WEXLOR_CONTINUATION_FLAG);
        actual[40] &= static_cast<uint8_t>(~WEXLOR_CONTINUATION_FLAG);
        if (keepsEveryFrame() && !in.endOfStream()) {
            // and, with the every-frame option, the verdict it writes
            expected[41] &= 0xF0;
            actual[41] &= 0xF0;
        }
        if (in.endOfStream()) {
            expected.resize(WEXLOR_RECORD_HEADER_SIZE);
            actual.resize(WEXLOR_RECORD_HEADER_SIZE);
        }
        EXPECT_EQ(actual, expected) << "record " << id;
    }

    void checkStatistics() {
        WexlorStatistics st{};
        const WexlorStatus s =
            call("Wexlor_GetStatistics", [&] { return Wexlor_GetStatistics(handle_, &st); });
        EXPECT_EQ(s, WEXLOR_OK);
        EXPECT_EQ(lastAllocations_, 0u) << "statistics allocated";
        EXPECT_EQ(st.collatedFrames, collatedFrames_);
        EXPECT_EQ(st.collatedBytes, collatedBytes_);
        EXPECT_LE(st.queuedFrames, held_.size());
        if (ended_) {
            // After the end of stream every record is retrieved; only groups that never
            // complete may still be held.
            EXPECT_EQ(st.queuedFrames, 0u);
            EXPECT_EQ(st.queuedBytes, 0u);
            for (uint64_t id : held_) {
                EXPECT_TRUE(inputs_.at(id)->droppedAtReset && !keepsEveryFrame())
                    << "record " << id << " never released";
            }
        }
    }

    void flush() {
        const WexlorStatus s =
            call("Wexlor_FlushBuffers", [&] { return Wexlor_FlushBuffers(handle_); });
        EXPECT_EQ(s, WEXLOR_OK);
        EXPECT_EQ(lastAllocations_, 0u) << "flush allocated";
        held_.clear();
        collatedFrames_ = 0;
        collatedBytes_ = 0;
        ended_ = false;
        checkStatistics();
    }

    void destroy() {
        const WexlorStatus s =
            call("Wexlor_DestroyHandle", [&] { return Wexlor_DestroyHandle(&handle_); });
        EXPECT_EQ(s, WEXLOR_OK);
        EXPECT_EQ(lastAllocations_, 0u) << "destruction allocated";
        EXPECT_EQ(handle_, nullptr);
    }

    const Scenario& scenario_;
    std::map<uint64_t, const Input*> inputs_;
    WexlorHandle* handle_ = nullptr;
    std::multiset<uint64_t> held_;  // accepted, not yet released
    uint64_t collatedFrames_ = 0;   // accepted and collated since the last reset
    uint64_t collatedBytes_ = 0;
    bool ended_ = false;
    bool lastFailed_ = false;
    unsigned long lastAllocations_ = 0;
};

// Mode 2: one buffer of many records, some late (a short search back, and one far enough back
// for the heap), more than the ring's first capacity; a second buffer with the end of stream;
// a new stream after it.
Scenario timeOrderScenario();
Scenario fragmentScenario();
Scenario ipv6FragmentScenario();
Scenario segmentScenario();

// The same scenarios with every frame kept: groups that never complete leave before the end of
// stream with their verdict instead of being discarded.
Scenario keepingEveryFrame(Scenario sc) {
    sc.name += " every frame";
    sc.mode |= WEXLOR_KEEP_EVERY_FRAME;
    return sc;
}
Scenario fragmentScenarioKeepingEveryFrame() { return keepingEveryFrame(fragmentScenario()); }
Scenario segmentScenarioKeepingEveryFrame() { return keepingEveryFrame(segmentScenario()); }
Scenario ipv6FragmentScenarioKeepingEveryFrame() {
    return keepingEveryFrame(ipv6FragmentScenario());
}

Scenario timeOrderScenario() {
    ScenarioBuilder b;
    Scenario sc{"mode 2", WEXLOR_MODE_TIME_ORDER, 4, 1000, {}};
    Step first;
    for (int i = 0; i < 100; ++i) {
        uint64_t t = b.nextTime();
        if (i == 30) t -= 25;  // a few places late
        if (i == 90) t = 5;    // earlier than everything
        first.records.push_back(
            b.plain(builders::frameRecord(t, 60 + static_cast<uint32_t>(i % 7))));
    }
    Step second;
    for (int i = 0; i < 10; ++i)
        second.records.push_back(b.plain(builders::frameRecord(b.nextTime())));
    second.records.push_back(b.endOfStream());
    Step again;
    for (int i = 0; i < 5; ++i)
        again.records.push_back(b.plain(builders::frameRecord(b.nextTime())));
    again.records.push_back(b.endOfStream());
    sc.steps = {first, second, again};
    return sc;
}

Bytes udpPayloadOf(std::size_t n, uint8_t first) {
    return builders::udpDatagram(builders::patternBytes(n, first));
}

// Mode 3: a datagram in order, one out of order across two buffers, one whose last fragment
// never comes (discarded by the reset), unfragmented and non-IP records between them; a new
// stream with a datagram in reverse order.
Scenario fragmentScenario() {
    ScenarioBuilder b;
    Scenario sc{"mode 3", WEXLOR_MODE_IPV4_FRAGMENTS, 1, 1000, {}};
    const auto fragments = [](uint16_t identification, uint8_t first) {
        Ipv4Spec ip;
        ip.identification = identification;
        return builders::ipv4Fragments(udpPayloadOf(40, first), 16, ip);
    };
    const std::vector<Bytes> a = fragments(0x0A01, 1), c = fragments(0x0A02, 2),
                             dropped = fragments(0x0A03, 3), d = fragments(0x0A04, 4);
    Step first;
    first.records.push_back(b.plain(builders::frameRecord(b.nextTime())));
    for (const Bytes& f : a)
        first.records.push_back(b.piece(builders::frameRecordOf(b.nextTime(), f)));
    first.records.push_back(b.plain(
        builders::frameRecordOf(b.nextTime(), builders::ipv4UdpFrame(builders::patternBytes(20)))));
    first.records.push_back(b.piece(builders::frameRecordOf(b.nextTime(), c[2])));
    first.records.push_back(b.piece(builders::frameRecordOf(b.nextTime(), dropped[0]), true));
    first.records.push_back(b.plain(builders::frameRecord(b.nextTime())));
    first.records.push_back(b.piece(builders::frameRecordOf(b.nextTime(), c[0])));
    Step second;
    second.records.push_back(b.piece(builders::frameRecordOf(b.nextTime(), dropped[1]), true));
    second.records.push_back(b.piece(builders::frameRecordOf(b.nextTime(), c[1])));
    second.records.push_back(b.plain(builders::frameRecord(b.nextTime())));
    second.records.push_back(b.endOfStream());
    Step again;
    for (auto f = d.rbegin(); f != d.rend(); ++f) {
        again.records.push_back(b.piece(builders::frameRecordOf(b.nextTime(), *f)));
    }
    again.records.push_back(b.endOfStream());
    sc.steps = {first, second, again};
    return sc;
}

// Mode 3 over IPv6: an IPv6 datagram behind a Hop-by-Hop header in order, one out of order
// across two buffers, one that never completes, an IPv4 datagram among them; a new stream with
// an IPv6 datagram in reverse order.
Scenario ipv6FragmentScenario() {
    ScenarioBuilder b;
    Scenario sc{"mode 3 over IPv6", WEXLOR_MODE_IPV4_FRAGMENTS | WEXLOR_COLLATE_IPV6, 1, 1000, {}};
    const auto fragments = [](uint32_t identification, uint8_t first) {
        builders::Ipv6FragmentSpec fragmentFields;
        fragmentFields.identification = identification;
        fragmentFields.extensions = {{builders::kProtocolHopByHopOptions, 0}};
        return builders::ipv6Fragments(udpPayloadOf(40, first), 16, fragmentFields);
    };
    Ipv4Spec ip;
    ip.identification = 0x0A05;
    const std::vector<Bytes> a = fragments(0x0A01, 1), c = fragments(0x0A02, 2),
                             dropped = fragments(0x0A03, 3), d = fragments(0x0A04, 4),
                             v4 = builders::ipv4Fragments(udpPayloadOf(40, 5), 16, ip);
    Step first;
    for (const Bytes& f : a)
        first.records.push_back(b.piece(builders::frameRecordOf(b.nextTime(), f)));
    first.records.push_back(b.piece(builders::frameRecordOf(b.nextTime(), c[2])));
    first.records.push_back(b.piece(builders::frameRecordOf(b.nextTime(), v4[0])));
    first.records.push_back(b.piece(builders::frameRecordOf(b.nextTime(), dropped[0]), true));
    first.records.push_back(b.plain(builders::frameRecord(b.nextTime())));
    first.records.push_back(b.piece(builders::frameRecordOf(b.nextTime(), c[0])));
    Step second;
    second.records.push_back(b.piece(builders::frameRecordOf(b.nextTime(), v4[1])));
    second.records.push_back(b.piece(builders::frameRecordOf(b.nextTime(), dropped[1]), true));
    second.records.push_back(b.piece(builders::frameRecordOf(b.nextTime(), c[1])));
    second.records.push_back(b.piece(builders::frameRecordOf(b.nextTime(), v4[2])));
    second.records.push_back(b.endOfStream());
    Step again;
    for (auto f = d.rbegin(); f != d.rend(); ++f) {
        again.records.push_back(b.piece(builders::frameRecordOf(b.nextTime(), *f)));
    }
    again.records.push_back(b.endOfStream());
    sc.steps = {first, second, again};
    return sc;
}

// Mode 1: a message in order, one out of order, one that never completes, plain SOME/IP frames
// between them; a new stream with a message in reverse order.
Scenario segmentScenario() {
    ScenarioBuilder b;
    Scenario sc{"mode 1", WEXLOR_MODE_SOMEIP_TP, 1, 1000, {}};
    const auto segments = [](uint16_t method, uint8_t first) {
        SomeIpSpec base = builders::tpSegment(0, false, {});
        base.methodId = method;
        return builders::tpSegments(builders::patternBytes(40, first), 16, base);
    };
    const auto plainMessage = [](uint8_t first) {
        SomeIpSpec fields;
        fields.payload = builders::patternBytes(12, first);
        return fields;
    };
    const std::vector<SomeIpSpec> m1 = segments(0x11, 1), m2 = segments(0x12, 2),
                                  dropped = segments(0x13, 3), m3 = segments(0x14, 4);
    Step first;
    first.records.push_back(b.plain(builders::someIpRecord(b.nextTime(), plainMessage(9))));
    for (const SomeIpSpec& s : m1)
        first.records.push_back(b.piece(builders::someIpRecord(b.nextTime(), s)));
    first.records.push_back(b.piece(builders::someIpRecord(b.nextTime(), m2[2])));
    first.records.push_back(b.piece(builders::someIpRecord(b.nextTime(), dropped[0]), true));
    first.records.push_back(b.plain(builders::frameRecord(b.nextTime())));
    first.records.push_back(b.piece(builders::someIpRecord(b.nextTime(), m2[0])));
    Step second;
    second.records.push_back(b.plain(builders::someIpRecord(b.nextTime(), plainMessage(8))));
    second.records.push_back(b.piece(builders::someIpRecord(b.nextTime(), dropped[1]), true));
    second.records.push_back(b.piece(builders::someIpRecord(b.nextTime(), m2[1])));
    second.records.push_back(b.endOfStream());
    Step again;
    for (auto s = m3.rbegin(); s != m3.rend(); ++s) {
        again.records.push_back(b.piece(builders::someIpRecord(b.nextTime(), *s)));
    }
    again.records.push_back(b.endOfStream());
    sc.steps = {first, second, again};
    return sc;
}

// A flush in the middle of a stream, with records queued and a datagram under collation; the
// stream goes on from empty after it.
Scenario flushScenario() {
    ScenarioBuilder b;
    Scenario sc{"flush", WEXLOR_MODE_IPV4_FRAGMENTS, 2, 1000, {}};
    Ipv4Spec ip;
    ip.identification = 0x0B01;
    const std::vector<Bytes> e = builders::ipv4Fragments(udpPayloadOf(40, 5), 16, ip);
    Step before;
    for (int i = 0; i < 3; ++i)
        before.records.push_back(b.plain(builders::frameRecord(b.nextTime())));
    before.records.push_back(b.piece(builders::frameRecordOf(b.nextTime(), e[0])));
    before.records.push_back(b.piece(builders::frameRecordOf(b.nextTime(), e[1])));
    Step flush;
    flush.flush = true;
    Step after;
    for (const Bytes& f : e)
        after.records.push_back(b.piece(builders::frameRecordOf(b.nextTime(), f)));
    after.records.push_back(b.plain(builders::frameRecord(b.nextTime())));
    after.records.push_back(b.endOfStream());
    sc.steps = {before, flush, after};
    return sc;
}

struct SweepCase {
    Scenario (*make)();
    unsigned long burst;   // consecutive allocations that fail
    bool foreign = false;  // they throw an exception of no standard type instead of bad_alloc
};

class AllocationFailureSweep : public ::testing::TestWithParam<SweepCase> {};

TEST_P(AllocationFailureSweep, EveryAllocationFailsOnce) {
    const Scenario scenario = GetParam().make();
    const unsigned long burst = GetParam().burst;

    test::stopFailing();
    Host(scenario).run();
    ASSERT_FALSE(HasFailure()) << "the scenario fails without any allocation failing";
    const unsigned long allocations = test::allocationFaults.count;
    ASSERT_GT(allocations, 0u);

    for (unsigned long n = 1; n <= allocations; ++n) {
        SCOPED_TRACE(scenario.name + ": allocations " + std::to_string(n) + " to " +
                     std::to_string(n + burst - 1) + " fail");
        test::stopFailing();
        test::allocationFaults.failFrom = n;
        test::allocationFaults.failCount = burst;
        test::allocationFaults.foreign = GetParam().foreign;
        Host(scenario).run();
        EXPECT_GE(test::allocationFaults.failed, 1u);
        test::stopFailing();
        if (HasFailure()) break;  // one failing allocation number tells the story
    }
}

std::string sweepName(const ::testing::TestParamInfo<SweepCase>& info) {
    std::string name = info.param.make().name;
    for (char& c : name) {
        if (c == ' ') c = '_';
    }
    return name + "_burst" + std::to_string(info.param.burst) +
           (info.param.foreign ? "_foreign" : "");
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, AllocationFailureSweep,
    ::testing::Values(SweepCase{timeOrderScenario, 1}, SweepCase{timeOrderScenario, 3},
                      SweepCase{fragmentScenario, 1}, SweepCase{fragmentScenario, 2},
                      SweepCase{fragmentScenario, 3}, SweepCase{ipv6FragmentScenario, 1},
                      SweepCase{ipv6FragmentScenario, 2}, SweepCase{segmentScenario, 1},
                      SweepCase{segmentScenario, 2}, SweepCase{segmentScenario, 3},
                      SweepCase{flushScenario, 1}, SweepCase{flushScenario, 2},
                      SweepCase{fragmentScenarioKeepingEveryFrame, 1},
                      SweepCase{fragmentScenarioKeepingEveryFrame, 2},
                      SweepCase{segmentScenarioKeepingEveryFrame, 1},
                      SweepCase{segmentScenarioKeepingEveryFrame, 2},
                      SweepCase{ipv6FragmentScenarioKeepingEveryFrame, 1},
                      // Whatever is thrown, the out-parameters tell what was accepted.
                      SweepCase{timeOrderScenario, 1, true}, SweepCase{fragmentScenario, 1, true},
                      SweepCase{fragmentScenario, 2, true}, SweepCase{segmentScenario, 1, true}),
    sweepName);

}  // namespace
}  // namespace wexlor
