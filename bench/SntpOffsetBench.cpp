// The accuracy of the offset the SNTP client measures: chronyd serves on loopback with its
// clock running a known offset from this machine's (libfaketime), and each iteration is one
// exchange. Reported per run of 100 exchanges: the mean and the largest error of the measured
// offset against the known one (goal: below 1 ms), and the mean round trip.
//
//   build/bench/bench_SntpOffsetBench            (needs chronyd and libfaketime; never sets the clock)
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "platform/linux/SystemClock.h"
#include "platform/linux/UdpLinux.h"
#include "sntp/SntpClient.h"

extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace quibnet {
namespace {

constexpr const char* kChronyd = "/usr/sbin/chronyd";
constexpr const char* kFakeTimeLibrary = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";
constexpr const char* kFakeOffset = "+1.5s";
constexpr double kKnownOffsetSeconds = 1.5;

// A free UDP port of 127.0.0.1 (bound, then closed again).
std::uint16_t freeUdpPort() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    std::uint16_t port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return port;
}

// The benchmark measures, it never sets: a setter that refuses.
class NoClockSetter final : public ClockSetter {
public:
    std::optional<bool> timeServiceActive(std::stop_token) override { return std::nullopt; }
    Result<std::int64_t> stepBy(std::int64_t, std::stop_token) override { return Error{"not here", kNoPrivilege}; }
};

// chronyd -x (the clock is never touched) on 127.0.0.1 at a free port, its clock kFakeOffset away.
class Chronyd {
public:
    Chronyd() {
        char pattern[] = "/tmp/sntp-bench-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) {
            return;
        }
        dir_ = pattern;
        const auto conf = dir_ / "chrony.conf";
        std::ofstream(conf) << "port " << port_
                            << "\nbindaddress 127.0.0.1\nallow 127.0.0.1\nlocal stratum 8\ncmdport 0\npidfile "
                            << (dir_ / "chronyd.pid").string() << "\n";
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            env.emplace_back(*e);
        }
        env.push_back(std::string("LD_PRELOAD=") + kFakeTimeLibrary);
        env.push_back(std::string("FAKETIME=") + kFakeOffset);
        std::vector<std::string> args = {kChronyd, "-x", "-d", "-u", "root", "-f", conf.string()};
        std::vector<char*> argv, envp;
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        for (auto& e : env) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (dir_ / "chronyd.log").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        if (::posix_spawn(&pid_, kChronyd, &actions, nullptr, argv.data(), envp.data()) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Chronyd() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    bool started() const { return pid_ > 0; }
    std::uint16_t port() const { return port_; }

private:
    std::uint16_t port_ = freeUdpPort();
    std::filesystem::path dir_;
    pid_t pid_ = -1;
};

void BM_OffsetErrorAgainstChronyd(benchmark::State& state) {
    if (!std::filesystem::exists(kChronyd) || !std::filesystem::exists(kFakeTimeLibrary)) {
        state.SkipWithError("chronyd or libfaketime is not installed");
        return;
    }
    Chronyd chronyd;
    SystemClock clock;
    UdpLinux udp;
    NoClockSetter setter;
    CSntpClient client(clock, udp, setter);
    // Until it answers (a few hundred milliseconds).
    bool up = false;
    for (int i = 0; i < 100 && chronyd.started() && !up; ++i) {
        up = std::holds_alternative<SntpReply>(client.query("127.0.0.1", chronyd.port(), {}));
        if (!up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    if (!up) {
        state.SkipWithError("chronyd did not answer");
        return;
    }
    std::vector<double> errors;
    double roundTrips = 0;
    for (auto _ : state) {
        const auto answer = client.query("127.0.0.1", chronyd.port(), {});
        if (const auto* reply = std::get_if<SntpReply>(&answer)) {
            errors.push_back(std::fabs(reply->offset.seconds() - kKnownOffsetSeconds));
            roundTrips += reply->roundTrip.seconds();
        } else {
            state.SkipWithError("an exchange failed");
            break;
        }
    }
    if (errors.empty()) {
        return;
    }
    double sum = 0;
    for (const double e : errors) {
        sum += e;
    }
    state.counters["mean_error_us"] = sum / static_cast<double>(errors.size()) * 1e6;
    state.counters["max_error_us"] = *std::max_element(errors.begin(), errors.end()) * 1e6;
    state.counters["mean_round_trip_us"] = roundTrips / static_cast<double>(errors.size()) * 1e6;
}
BENCHMARK(BM_OffsetErrorAgainstChronyd)->Iterations(100)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quibnet
