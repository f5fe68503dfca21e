// The wall time of a 30-hop trace through real routers: the parallel, paced probes against the
// one-hop-at-a-time order, with every hop answering and with the routers of hops 6 to 29 silent.
// It runs inside the client namespace that bench/trace_parallel.sh makes (a chain of 29 routers
// and a target); the script names the targets in QUIBNET_BENCH_TRACE_ALL (every router answers)
// and QUIBNET_BENCH_TRACE_SILENT (a second chain whose far routers drop their ICMP errors).
// Each probe waits at most 500 ms here, so the one-at-a-time order ends in minutes, not hours.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/linux/IcmpSocketLinux.h"
#include "platform/linux/NameResolverLinux.h"
#include "platform/linux/SystemClock.h"
#include "tools/TraceRoute.h"

namespace quibnet {
namespace {

constexpr int kProbeTimeoutMs = 500;

void trace(benchmark::State& state, const char* targetVariable, CTraceRoute::Order order) {
    const char* target = std::getenv(targetVariable);
    if (target == nullptr) {
        state.SkipWithError("run by bench/trace_parallel.sh (no namespaces here)");
        return;
    }
    IcmpSocketsLinux sockets;
    NameResolverLinux resolver;
    SystemClock clock;
    std::size_t hops = 0;
    for (auto _ : state) {
        CTraceRoute route(sockets, resolver, clock);
        route.setOrder(order);
        std::vector<HopRecord> records;
        if (!route.trace(target, records, 30, kProbeTimeoutMs, 3)) {
            state.SkipWithError("the trace failed");
            return;
        }
        hops = records.size();
    }
    state.counters["hops"] = static_cast<double>(hops);
}

void BM_TraceAllAnswerParallel(benchmark::State& s) {
    trace(s, "QUIBNET_BENCH_TRACE_ALL", CTraceRoute::Order::Parallel);
}
void BM_TraceAllAnswerOneAtATime(benchmark::State& s) {
    trace(s, "QUIBNET_BENCH_TRACE_ALL", CTraceRoute::Order::OneAtATime);
}
void BM_TraceSilentHopsParallel(benchmark::State& s) {
    trace(s, "QUIBNET_BENCH_TRACE_SILENT", CTraceRoute::Order::Parallel);
}
void BM_TraceSilentHopsOneAtATime(benchmark::State& s) {
    trace(s, "QUIBNET_BENCH_TRACE_SILENT", CTraceRoute::Order::OneAtATime);
}
BENCHMARK(BM_TraceAllAnswerParallel)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_TraceAllAnswerOneAtATime)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_TraceSilentHopsParallel)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_TraceSilentHopsOneAtATime)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
}  // namespace quibnet
