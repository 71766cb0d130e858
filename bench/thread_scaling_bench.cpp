// N handles on N threads, each with a stream of its own (2,000,000 records of 112 bytes in
// time order), for N = 1, 2, 4, 8, ... up to the cores present. The copy limit runs the same
// way, to show what the machine's memory system allows. Google Benchmark sums the records of
// all threads and divides by the mean wall time of a thread, so items_per_second is the
// aggregate throughput.
//
// Each thread is pinned to a CPU of its own, taken from the end of the process's affinity set
// (where scripts/bench.sh also pins the single-threaded cases): left to the scheduler, one
// thread's speed on a shared virtual machine varied by a factor of two from run to run, which
// drowned the scaling. Each thread runs its stream several times for the same reason.
#include <benchmark/benchmark.h>

#include <memory>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

#include "host_loop.h"
#include "registrations.h"
#include "pipelines.h"

namespace wexlor::bench {
namespace {

constexpr int kStreamsPerThread = 3;

#if defined(__linux__)
// The CPUs this process may run on, highest first.
const std::vector<int>& allowedCpus() {
    static const std::vector<int> cpus = [] {
        std::vector<int> found;
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof set, &set) == 0) {
            for (int cpu = CPU_SETSIZE - 1; cpu >= 0; --cpu) {
                if (CPU_ISSET(cpu, &set)) found.push_back(cpu);
            }
        }
        return found;
    }();
    return cpus;
}

// Pins the calling thread to one CPU for its lifetime in a benchmark and restores the old
// affinity afterwards (thread 0 is the main thread, which runs the other benchmarks too).
class CpuPin {
public:
    explicit CpuPin(std::size_t threadIndex) {
        const std::vector<int>& cpus = allowedCpus();
        if (cpus.empty() || sched_getaffinity(0, sizeof saved_, &saved_) != 0) return;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpus[threadIndex % cpus.size()], &one);
        pinned_ = sched_setaffinity(0, sizeof one, &one) == 0;
    }
    ~CpuPin() {
        if (pinned_) sched_setaffinity(0, sizeof saved_, &saved_);
    }
    CpuPin(const CpuPin&) = delete;
    CpuPin& operator=(const CpuPin&) = delete;

private:
    cpu_set_t saved_{};
    bool pinned_ = false;
};

unsigned coreCount() {
    const std::size_t cpus = allowedCpus().size();
    return cpus == 0 ? 1 : static_cast<unsigned>(cpus);
}
#else
class CpuPin {
public:
    explicit CpuPin(std::size_t) {}
};

unsigned coreCount() {
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : cores;
}
#endif

// One stream per thread index, made by its own thread the first time it is needed.
std::vector<std::unique_ptr<RecordStream>>& threadStreams() {
    static std::vector<std::unique_ptr<RecordStream>> streams(coreCount());
    return streams;
}

void runThreads(benchmark::State& state, Implementation implementation) {
    const StreamSpec shape{Traffic::kInOrder, FrameScale::kSmall};
    const CpuPin pin(static_cast<std::size_t>(state.thread_index()));
    auto& slot = threadStreams()[static_cast<std::size_t>(state.thread_index())];
    if (slot == nullptr) slot = std::make_unique<RecordStream>(makeStream(shape));
    const RecordStream& stream = *slot;
    std::vector<uint8_t> out(kHostBufferSize);
    bool ok = true;
    if (implementation == Implementation::kWexlor) {
        WexlorPipeline pipeline(modeFor(shape.traffic), kLowWatermark, kHighWatermark);
        for (auto _ : state) ok = runHost(pipeline, stream, out).ok && ok;
    } else {
        auto pipeline = makeCopyLimit(stream);
        for (auto _ : state) ok = runHost(*pipeline, stream, out).ok && ok;
    }
    benchmark::DoNotOptimize(out.data());
    if (!ok) state.SkipWithError("records were lost, refused or duplicated");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * stream.records));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.bytes.size()));
}

}  // namespace

void registerThreadScalingBenchmarks() {
    std::vector<int> counts;
    for (unsigned n = 1; n <= coreCount(); n *= 2) counts.push_back(static_cast<int>(n));
    if (static_cast<unsigned>(counts.back()) != coreCount()) counts.push_back(static_cast<int>(coreCount()));
    for (const Implementation implementation : {Implementation::kCopyLimit, Implementation::kWexlor}) {
        const std::string name = std::string("threads/mode2_in_order/small/") + implementationName(implementation);
        auto* benchmark = benchmark::RegisterBenchmark(name.c_str(), runThreads, implementation)
                              ->Iterations(kStreamsPerThread)
                              ->UseRealTime()
                              ->Unit(benchmark::kMillisecond);
        for (const int n : counts) benchmark->Threads(n);
    }
}

}  // namespace wexlor::bench
