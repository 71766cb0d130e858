// How the cost of each structure of a stream grows with its input: every case runs at a size n
// and at 8n, through the exported C interface, so that a cost growing faster than the input
// shows as a ratio of the two times well above 8 (for the cases that do n units of work) or
// well above 1 (for the cases that do the same work after a prelude of size n).
//
//   piece_list        one SOME/IP-TP message of K segments, offsets ascending or descending
//   collation_table   n open groups, then each completed: random keys, and keys built so that
//                     an unkeyed, invertible mix of their fields gives one value for all (IPv4
//                     datagrams and SOME/IP-TP messages); and a fixed later traffic with
//                     datagrams left open, after a burst of n groups that all completed
//   output_queue      n records held until the end of the stream: in order, reversed, one in 8
//                     more than a thousand places late, and groups completing far behind
//   arena             n records of mixed sizes (64-byte to 70,000-byte frames, some left
//                     behind), streamed; and a fixed run of one-record calls after a stream that
//                     ended with n records still queued
//
// Each run makes a new handle and times the calls only; the inputs are built once, before.
// Run: build/.../bench/wexlor_bench_complexity [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "builders/bytes.h"
#include "builders/ip.h"
#include "builders/record.h"
#include "builders/someip.h"
#include "wexlor/wexlor.h"

namespace wexlor::bench {
namespace {

using builders::Bytes;

constexpr uint64_t kBufferSize = 1 << 20;
constexpr uint64_t kHoldAll = uint64_t{1} << 40;  // a watermark no case reaches

// Host buffers of at most 1 MiB, cut at record boundaries, each followed by retrieval.
class Batches {
public:
    void add(const Bytes& record) {
        if (batches_.empty() || batches_.back().size() + record.size() > kBufferSize) {
            batches_.emplace_back();
            batches_.back().reserve(kBufferSize);
        }
        batches_.back().insert(batches_.back().end(), record.begin(), record.end());
    }
    // Ends the batch, so that retrieval runs before the next record goes in.
    void cut() { batches_.emplace_back(); }
    const std::vector<Bytes>& batches() const { return batches_; }

private:
    std::vector<Bytes> batches_;
};

struct Script {
    uint32_t mode = WEXLOR_MODE_TIME_ORDER;
    uint64_t low = 1;
    uint64_t high = kHoldAll;
    Batches prelude;           // not timed
    bool drainPrelude = true;  // false: nothing is retrieved during the prelude
    Batches timed;             // timed, followed by an end of stream and retrieval of everything
};

class Host {
public:
    explicit Host(const Script& s) : out_(kBufferSize) {
        if (Wexlor_CreateHandle(&handle_, s.low, s.high, s.mode) != WEXLOR_OK) handle_ = nullptr;
    }
    ~Host() {
        if (handle_ != nullptr) Wexlor_DestroyHandle(&handle_);
    }
    bool ok() const { return ok_ && handle_ != nullptr; }

    void run(const Batches& batches, bool retrieve = true) {
        for (const Bytes& b : batches.batches()) {
            insert(b.data(), b.size());
            if (retrieve) drain();
        }
    }
    void end() {
        const Bytes eos = builders::endOfStreamRecord();
        insert(eos.data(), eos.size());
        drain();
    }

private:
    void insert(const uint8_t* at, uint64_t size) {
        while (size != 0 && ok_) {
            uint8_t ended = 0;
            uint64_t consumed = 0;
            const WexlorStatus status = Wexlor_InsertFrames(handle_, at, size, &ended, &consumed);
            if (status != WEXLOR_OK && status != WEXLOR_QUEUE_FULL) ok_ = false;
            if (consumed == 0) drain();
            if (consumed == 0 && status == WEXLOR_QUEUE_FULL) ok_ = false;  // nothing to make room
            at += consumed;
            size -= consumed;
        }
    }
    void drain() {
        for (;;) {
            uint64_t written = 0;
            const WexlorStatus status =
                Wexlor_GetFrames(handle_, out_.data(), out_.size(), 0, &written);
            if (status == WEXLOR_BELOW_LOW_WATERMARK || (status == WEXLOR_OK && written == 0))
                return;
            if (status != WEXLOR_OK) {
                ok_ = false;
                return;
            }
        }
    }

    WexlorHandle* handle_ = nullptr;
    std::vector<uint8_t> out_;
    bool ok_ = true;
};

// ---- inputs ----

constexpr uint64_t kGolden = 0x9E3779B97F4A7C15ULL;

builders::Ipv4Address addressOf(uint32_t word) {
    return {static_cast<uint8_t>(word >> 24), static_cast<uint8_t>(word >> 16),
            static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)};
}

// The first (offset 0) or the last (offset 8) fragment of a datagram of 16 payload bytes.
Bytes fragment(uint64_t timestamp, uint16_t id, uint32_t source, uint32_t destination, bool first) {
    builders::Ipv4Spec ip;
    ip.identification = id;
    ip.source = addressOf(source);
    ip.destination = addressOf(destination);
    return builders::frameRecordOf(
        timestamp, builders::ipv4Fragment(builders::patternBytes(8), first ? 0 : 8, first, ip));
}

// The first (offset 0) or the last (offset 16) segment of a message of 32 payload bytes.
Bytes segment(uint64_t timestamp, uint32_t source, uint32_t destination, uint16_t port,
              bool first) {
    const builders::SomeIpSpec s =
        builders::tpSegment(first ? 0 : 16, first, builders::patternBytes(16));
    builders::Ipv4Spec ip;
    ip.source = addressOf(source);
    ip.destination = addressOf(destination);
    builders::UdpSpec udp;
    udp.sourcePort = port;
    return builders::frameRecordOf(timestamp,
                                   builders::ipv4UdpFrame(builders::someIpMessage(s), ip, udp));
}

Script pieceList(uint64_t k, bool descending) {
    Script s;
    s.mode = WEXLOR_MODE_SOMEIP_TP;
    builders::SomeIpSpec base = builders::tpSegment(0, false, {});
    const std::vector<builders::SomeIpSpec> segments =
        builders::tpSegments(builders::patternBytes(k * 16), 16, base);
    for (uint64_t i = 0; i < segments.size(); ++i) {
        const builders::SomeIpSpec& segment = segments[descending ? segments.size() - 1 - i : i];
        s.timed.add(
            builders::frameRecordOf(i, builders::ipv4UdpFrame(builders::someIpMessage(segment))));
    }
    return s;
}

enum class Keys { kRandom, kColliding };

// n groups opened, then each completed, in IPv4 fragments or SOME/IP-TP segments.
Script collationTable(uint64_t n, Keys keys, bool tp) {
    Script s;
    s.mode = tp ? WEXLOR_MODE_SOMEIP_TP : WEXLOR_MODE_IPV4_FRAGMENTS;
    std::mt19937_64 random(42);
    struct Group {
        uint16_t id;
        uint32_t source, destination;
        uint16_t port;
    };
    std::vector<Group> groups;
    for (uint64_t i = 0; i < n; ++i) {
        Group g{};
        if (keys == Keys::kRandom) {
            const uint64_t r = random();
            g = {static_cast<uint16_t>(i), static_cast<uint32_t>(r >> 32), static_cast<uint32_t>(r),
                 static_cast<uint16_t>(random())};
        } else if (!tp) {
            // addresses ^ ((id << 8 | UDP) * golden) is the same for every group.
            const uint64_t addresses = 0x0A000001C0A80001ULL ^ (((i << 8) | 17) * kGolden);
            g = {static_cast<uint16_t>(i), static_cast<uint32_t>(addresses >> 32),
                 static_cast<uint32_t>(addresses), 30501};
        } else {
            // The destination's low bits XOR the source port give one value.
            g = {0, 0x0A000001, static_cast<uint32_t>(0xC0A80000 | (i ^ 0x5555)),
                 static_cast<uint16_t>(i)};
        }
        groups.push_back(g);
    }
    uint64_t t = 0;
    for (const Group& g : groups) {
        s.timed.add(tp ? segment(++t, g.source, g.destination, g.port, true)
                       : fragment(++t, g.id, g.source, g.destination, true));
    }
    for (const Group& g : groups) {
        s.timed.add(tp ? segment(++t, g.source, g.destination, g.port, false)
                       : fragment(++t, g.id, g.source, g.destination, false));
    }
    return s;
}

// The same mode-3 traffic (datagrams of 2 fragments, one in 100 never completed, retrieved as it
// goes) after a prelude of n datagrams opened at once and then completed.
Script tableAfterBurst(uint64_t n) {
    Script s;
    s.mode = WEXLOR_MODE_IPV4_FRAGMENTS;
    s.low = 1000;
    std::mt19937_64 random(7);
    uint64_t t = 0;
    std::vector<std::pair<uint16_t, uint64_t>> open;
    for (uint64_t i = 0; i < n; ++i) {
        const uint64_t r = random();
        open.emplace_back(static_cast<uint16_t>(i), r);
        s.prelude.add(fragment(++t, static_cast<uint16_t>(i), static_cast<uint32_t>(r >> 32),
                               static_cast<uint32_t>(r), true));
    }
    for (const auto& [id, r] : open) {
        s.prelude.add(
            fragment(++t, id, static_cast<uint32_t>(r >> 32), static_cast<uint32_t>(r), false));
    }
    s.prelude.cut();
    for (uint64_t i = 0; i < 100000; ++i) {
        const uint16_t id = static_cast<uint16_t>(i);
        const uint32_t source = 0x0A000000 | static_cast<uint32_t>(i >> 16);
        s.timed.add(fragment(++t, id, source, 0xC0A80001, true));
        if (i % 100 != 0) s.timed.add(fragment(++t, id, source, 0xC0A80001, false));
    }
    return s;
}

enum class Order { kInOrder, kReversed, kFarLate, kFarLateGroups };

// n records held until the end of the stream.
Script outputQueue(uint64_t n, Order order) {
    Script s;
    s.low = kHoldAll - 1;
    if (order == Order::kFarLateGroups) {
        // At every 10th record a datagram opens, and the one opened 100 datagrams (1,000
        // records) before completes, its key far behind the back of the queue.
        s.mode = WEXLOR_MODE_IPV4_FRAGMENTS;
        std::vector<uint64_t> opened;
        for (uint64_t i = 0; i < n; i += 10) {
            const uint16_t id = static_cast<uint16_t>(opened.size());
            const uint32_t source = 0x0A000000 | static_cast<uint32_t>(opened.size() >> 16);
            opened.push_back(i);
            s.timed.add(fragment(i, id, source, 0xC0A80001, true));
            if (opened.size() > 100) {
                const uint64_t g = opened.size() - 101;
                s.timed.add(fragment(i, static_cast<uint16_t>(g),
                                     0x0A000000 | static_cast<uint32_t>(g >> 16), 0xC0A80001,
                                     false));
            }
            for (uint64_t j = 2; j < 10; ++j) s.timed.add(builders::frameRecord(i + j, 64));
        }
        return s;
    }
    for (uint64_t i = 0; i < n; ++i) {
        uint64_t timestamp = 1000000 + i;
        if (order == Order::kReversed) timestamp = 1000000 + n - i;
        if (order == Order::kFarLate && i % 8 == 7) timestamp -= 1000 + i % 1000;
        s.timed.add(builders::frameRecord(timestamp, 64));
    }
    return s;
}

// n records of mixed sizes streamed; one in 500 stamped far in the future stays behind.
Script arenaMixed(uint64_t n) {
    Script s;
    s.low = 1000;
    static constexpr uint32_t kFrames[16] = {64, 64,   1518, 64, 64,    9000, 64, 64,
                                             64, 1518, 64,   64, 70000, 64,   64, 64};
    for (uint64_t i = 0; i < n; ++i) {
        const uint64_t timestamp = i % 500 == 0 ? UINT64_MAX - 1 - i : i;
        s.timed.add(builders::frameRecord(timestamp, kFrames[i % 16]));
    }
    return s;
}

// The same 100,000 calls of one record in and retrieval after a stream that ended with n records
// of 1,518-byte frames still queued.
Script arenaAfterReset(uint64_t n) {
    Script s;
    s.drainPrelude = false;
    for (uint64_t i = 0; i < n; ++i) s.prelude.add(builders::frameRecord(i, 1518));
    s.prelude.add(builders::endOfStreamRecord());
    for (uint64_t i = 0; i < 100000; ++i) {
        s.timed.add(builders::frameRecord(i, i % 2 == 0 ? 1518 : 100));
        s.timed.cut();
    }
    return s;
}

// ---- registration ----

void runScript(benchmark::State& state, const Script& script) {
    for (auto _ : state) {
        state.PauseTiming();
        auto host = std::make_unique<Host>(script);
        host->run(script.prelude, script.drainPrelude);
        state.ResumeTiming();
        host->run(script.timed);
        host->end();
        state.PauseTiming();
        const bool ok = host->ok();
        host.reset();
        state.ResumeTiming();
        if (!ok) {
            state.SkipWithError("a call failed");
            return;
        }
    }
}

template <class Make>
void add(const std::string& name, uint64_t n, Make make) {
    benchmark::RegisterBenchmark((name + "/" + std::to_string(n)).c_str(),
                                 [n, make](benchmark::State& state) {
                                     const Script script = make(n);
                                     runScript(state, script);
                                 })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(3);
}

template <class Make>
void addPair(const std::string& name, uint64_t n, Make make) {
    add(name, n, make);
    add(name, 8 * n, make);
}

void registerAll() {
    addPair("complexity/piece_list/ascending", 10000,
            [](uint64_t k) { return pieceList(k, false); });
    addPair("complexity/piece_list/descending", 10000,
            [](uint64_t k) { return pieceList(k, true); });
    addPair("complexity/collation_table/ipv4_random", 2048,
            [](uint64_t n) { return collationTable(n, Keys::kRandom, false); });
    addPair("complexity/collation_table/ipv4_colliding", 2048,
            [](uint64_t n) { return collationTable(n, Keys::kColliding, false); });
    addPair("complexity/collation_table/tp_random", 2048,
            [](uint64_t n) { return collationTable(n, Keys::kRandom, true); });
    addPair("complexity/collation_table/tp_colliding", 2048,
            [](uint64_t n) { return collationTable(n, Keys::kColliding, true); });
    addPair("complexity/collation_table/after_burst", 32768,
            [](uint64_t n) { return tableAfterBurst(n); });
    addPair("complexity/output_queue/in_order", 500000,
            [](uint64_t n) { return outputQueue(n, Order::kInOrder); });
    addPair("complexity/output_queue/reversed", 500000,
            [](uint64_t n) { return outputQueue(n, Order::kReversed); });
    addPair("complexity/output_queue/far_late", 500000,
            [](uint64_t n) { return outputQueue(n, Order::kFarLate); });
    addPair("complexity/output_queue/far_late_groups", 500000,
            [](uint64_t n) { return outputQueue(n, Order::kFarLateGroups); });
    addPair("complexity/arena/mixed_sizes", 10000, [](uint64_t n) { return arenaMixed(n); });
    addPair("complexity/arena/after_reset_with_records_left", 4096,
            [](uint64_t n) { return arenaAfterReset(n); });
}

}  // namespace
}  // namespace wexlor::bench

int main(int argc, char** argv) {
    wexlor::bench::registerAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
