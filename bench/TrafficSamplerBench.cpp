// One tick of the traffic sampler (timer 2000, once a second) on the router/LAN path with the
// real kept-open counters of the loopback interface: the goal is two system calls (the two
// preads), a few microseconds and no heap allocation in the counting path.
//
// Allocations are counted by the replaced global operator new below ("allocs/tick"). System
// calls are counted from outside: with QUIBNET_BENCH_TICKS=N each benchmark runs exactly N
// iterations, so two runs under `strace -c -f` with different N give the calls of one tick.
#include <benchmark/benchmark.h>
#include <net/if.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>

#include "platform/SupportLibrary.h"
#include "platform/linux/SysfsCounters.h"
#include "platform/linux/SystemClock.h"
#include "traffic/TrafficSampler.h"
#include "traffic/TrafficTexts.h"

namespace {

std::atomic<long> allocations{0};

}  // namespace

// Every allocation of the process goes through these while the benchmark runs.
[[gnu::noinline]] void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
[[gnu::noinline]] void* operator new[](std::size_t size) {
    return operator new(size);
}
[[gnu::noinline]] void operator delete(void* p) noexcept {
    std::free(p);
}
[[gnu::noinline]] void operator delete[](void* p) noexcept {
    std::free(p);
}
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

using namespace quibnet;

unsigned loopbackIndex() {
    return ::if_nametoindex("lo");
}

void fixedIterations(benchmark::internal::Benchmark* b) {
    if (const char* ticks = std::getenv("QUIBNET_BENCH_TICKS")) {
        b->Iterations(std::atol(ticks));
    }
}

// The support library built beside the benchmarks (build/bin), for the SMB correction.
SupportLibrary& supportLibrary() {
    static SupportLibrary library = [] {
        std::error_code ec;
        const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
        return SupportLibrary::load(exe.parent_path().parent_path() / "bin");
    }();
    return library;
}

void reportAllocations(benchmark::State& state, long before) {
    state.counters["allocs/tick"] =
        benchmark::Counter(static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations()));
}

// The kept-open counters alone: two preads and two number conversions.
void BM_SysfsCountersRead(benchmark::State& state) {
    SysfsCounters counters;
    const unsigned lo = loopbackIndex();
    if (!counters.read(lo).ok()) {
        state.SkipWithError("no loopback counters");
        return;
    }
    const long before = allocations.load();
    for (auto _ : state) {
        benchmark::DoNotOptimize(counters.read(lo));
    }
    reportAllocations(state, before);
}
BENCHMARK(BM_SysfsCountersRead)->Apply(fixedIterations);

// One tick's counting path: the counters, the figures, the hour totals, the rings and the
// low-traffic rule (on, so its 120 additions are in the figure).
void BM_LanTick(benchmark::State& state) {
    SystemClock clock;
    SysfsCounters counters;
    TrafficSampler sampler({clock, nullptr, &counters, {}});
    sampler.LoadSettings({.nicIndex = loopbackIndex(), .noNetBiosStats = false, .offNetwork = true, .offReason = 3});
    sampler.SampleLanTraffic();  // opens the files
    const long before = allocations.load();
    for (auto _ : state) {
        benchmark::DoNotOptimize(sampler.SampleLanTraffic());
    }
    reportAllocations(state, before);
}
BENCHMARK(BM_LanTick)->Apply(fixedIterations);

// The same with the SMB correction through the support library (the default setting): its
// GetNetBiosStats reads /proc/fs/cifs/Stats at each call.
void BM_LanTickWithSmbCorrection(benchmark::State& state) {
    if (!supportLibrary().functions().getNetBiosStats) {
        state.SkipWithError("the support library was not found in build/bin");
        return;
    }
    SystemClock clock;
    SysfsCounters counters;
    TrafficSampler sampler({clock, nullptr, &counters, netBiosStatsOf(supportLibrary())});
    sampler.LoadSettings({.nicIndex = loopbackIndex(), .noNetBiosStats = true});
    sampler.SampleLanTraffic();
    const long before = allocations.load();
    for (auto _ : state) {
        benchmark::DoNotOptimize(sampler.SampleLanTraffic());
    }
    reportAllocations(state, before);
}
BENCHMARK(BM_LanTickWithSmbCorrection)->Apply(fixedIterations);

// What the engine adds to a counted tick: the system line and the download and upload texts.
void BM_LanTickWithTexts(benchmark::State& state) {
    SystemClock clock;
    SysfsCounters counters;
    TrafficSampler sampler({clock, nullptr, &counters, {}});
    sampler.LoadSettings({.nicIndex = loopbackIndex(), .noNetBiosStats = false});
    sampler.SampleLanTraffic();
    const long before = allocations.load();
    for (auto _ : state) {
        const TrafficTick tick = sampler.SampleLanTraffic();
        std::string system = systemLineText(1, clock.sinceBootMs(), clock.nowSeconds(), 0, 0, false);
        benchmark::DoNotOptimize(system);
        if (tick.counted) {
            std::string down = downloadLineText(1, sampler.figures());
            std::string up = uploadLineText(1, sampler.figures());
            benchmark::DoNotOptimize(down);
            benchmark::DoNotOptimize(up);
        }
    }
    reportAllocations(state, before);
}
BENCHMARK(BM_LanTickWithTexts)->Apply(fixedIterations);

}  // namespace
