// The TCP table with 10,000 open loopback sockets: the netlink dump, the /proc text it falls back
// to, and `ss -tan` (a process of its own, its output read whole) over the same sockets. The
// goal: at most 1 ms per 1,000 sockets read. As root the sockets live in a network namespace of
// their own, so the table holds them alone; otherwise they join the machine's table.

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/linux/TcpTableLinux.h"
#include "platform/linux/UniqueFd.h"

namespace quibnet {
namespace {

constexpr int kSockets = 10000;

void ownNamespace() {
    if (::geteuid() != 0 || ::unshare(CLONE_NEWNET) != 0) {
        return;
    }
    const UniqueFd s(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    if (::ioctl(s.get(), SIOCGIFFLAGS, &ifr) == 0) {
        ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP);
        ::ioctl(s.get(), SIOCSIFFLAGS, &ifr);
    }
}

// One listener and (kSockets - 1) / 2 connections to it, both ends kept open.
const std::vector<UniqueFd>& sockets() {
    static const std::vector<UniqueFd> held = [] {
        ownNamespace();
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
        std::vector<UniqueFd> fds;
        UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in in{};
        in.sin_family = AF_INET;
        in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof in;
        ::bind(listener.get(), reinterpret_cast<sockaddr*>(&in), sizeof in);
        ::listen(listener.get(), 4096);
        ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&in), &size);
        for (int i = 0; i < (kSockets - 1) / 2; ++i) {
            UniqueFd client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
            if (::connect(client.get(), reinterpret_cast<sockaddr*>(&in), sizeof in) != 0) {
                break;
            }
            fds.emplace_back(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
            fds.push_back(std::move(client));
        }
        fds.push_back(std::move(listener));
        return fds;
    }();
    return held;
}

void perThousand(benchmark::State& state, std::size_t rows) {
    state.counters["rows"] = static_cast<double>(rows);
    // The time of one read per 1,000 rows.
    state.counters["per_1000"] =
        benchmark::Counter(static_cast<double>(rows) / 1000.0,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_TcpTableNetlink(benchmark::State& state) {
    (void)sockets();
    const TcpTableLinux table;
    std::size_t rows = 0;
    for (auto _ : state) {
        Result<std::vector<TcpRow>> read = table.readNetlink();
        rows = read ? read->size() : 0;
        benchmark::DoNotOptimize(rows);
    }
    perThousand(state, rows);
}
BENCHMARK(BM_TcpTableNetlink)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TcpTableProcText(benchmark::State& state) {
    (void)sockets();
    const TcpTableLinux table(TcpTableLinux::Source::ProcOnly);
    std::size_t rows = 0;
    for (auto _ : state) {
        Result<std::vector<TcpRow>> read = table.readProc();
        rows = read ? read->size() : 0;
        benchmark::DoNotOptimize(rows);
    }
    perThousand(state, rows);
}
BENCHMARK(BM_TcpTableProcText)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SsTan(benchmark::State& state) {
    (void)sockets();
    std::size_t rows = 0;
    for (auto _ : state) {
        FILE* ss = ::popen("ss -tan 2>/dev/null", "r");
        if (ss == nullptr) {
            state.SkipWithError("cannot run ss");
            return;
        }
        rows = 0;
        char line[512];
        while (std::fgets(line, sizeof line, ss) != nullptr) {
            ++rows;
        }
        ::pclose(ss);
        rows = rows > 0 ? rows - 1 : 0;  // its heading
    }
    perThousand(state, rows);
}
BENCHMARK(BM_SsTan)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace quibnet
