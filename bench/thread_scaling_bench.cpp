// N handles on N threads, each with a stream of its own (2,000,000 records of 112 bytes in
// time order), for N = 1, 2, 4 and 8 (as far as the cores present allow), with the input from
// memory (threads/...) and hot (threads_hot/...: each thread copies each host buffer into a
// reused 1 MiB buffer of its own first; see host_loop.h). The copy limit runs the same way, to
// show what the machine's memory system allows. Each thread reports the time spent in its
// pipeline's calls; Google Benchmark sums the records of all threads and divides by the mean of
// those times, so items_per_second is the aggregate throughput.
//
// Each thread is pinned to a CPU of its own, taken from the end of the process's affinity set
// (where scripts/bench.sh also pins the single-threaded cases): left to the scheduler, one
// thread's speed on a shared virtual machine varied by a factor of two from run to run, which
// drowned the scaling. Each thread runs its stream several times for the same reason.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#if defined(__linux__)
#  include <sched.h>
#endif

#include "host_loop.h"
#include "pipelines.h"
#include "registrations.h"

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

constexpr unsigned kMostThreads = 8;

void runThreads(benchmark::State& state, Implementation implementation, Input input) {
    const StreamSpec shape{Traffic::kInOrder, FrameScale::kSmall};
    const CpuPin pin(static_cast<std::size_t>(state.thread_index()));
    auto& slot = threadStreams()[static_cast<std::size_t>(state.thread_index())];
    if (slot == nullptr) slot = std::make_unique<RecordStream>(makeStream(shape));
    const RecordStream& stream = *slot;
    HostBuffers buffers;
    bool ok = true;
    auto run = [&](auto& pipeline) {
        for (auto _ : state) {
            const HostResult result = runHost(pipeline, stream, buffers, input);
            state.SetIterationTime(result.seconds);
            ok = result.ok && ok;
        }
    };
    if (implementation == Implementation::kWexlor) {
        WexlorPipeline pipeline(modeFor(shape.traffic), kLowWatermark, kHighWatermark);
        run(pipeline);
    } else {
        auto pipeline = makeCopyLimit(stream);
        run(*pipeline);
    }
    benchmark::DoNotOptimize(buffers.out.data());
    if (!ok) state.SkipWithError("records were lost, refused or duplicated");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * stream.records));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.bytes.size()));
}

}  // namespace

void registerThreadScalingBenchmarks() {
    std::vector<int> counts;
    for (unsigned n = 1; n <= std::min(coreCount(), kMostThreads); n *= 2)
        counts.push_back(static_cast<int>(n));
    for (const Input input : {Input::kFromMemory, Input::kHot}) {
        const std::string group = input == Input::kHot ? "threads_hot/" : "threads/";
        for (const Implementation implementation :
             {Implementation::kCopyLimit, Implementation::kWexlor}) {
            const std::string name =
                group + "mode2_in_order/small/" + implementationName(implementation);
            auto* benchmark =
                benchmark::RegisterBenchmark(name.c_str(), runThreads, implementation, input)
                    ->Iterations(kStreamsPerThread)
                    ->UseManualTime()
                    ->Unit(benchmark::kMillisecond);
            for (const int n : counts) benchmark->Threads(n);
        }
    }
}

}  // namespace wexlor::bench
