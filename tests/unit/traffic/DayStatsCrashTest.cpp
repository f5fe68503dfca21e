// A run killed with SIGKILL at a random moment, over and over: every daily file must still parse
// and hold, key by key, what the last finished stats tick or the one under way wrote.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "DayStatsRun.h"
#include "fakes/FakeClock.h"
#include "fakes/TestSupport.h"

namespace quibnet {
namespace {

using test::DayFiles;
using test::DayStatsRun;
using test::FakeClock;
using test::readDayFiles;
using test::TempDir;

constexpr int kRounds = 12;
constexpr std::uint32_t kRecvKBPerSecond = 3;
constexpr std::uint32_t kSentKBPerSecond = 1;
constexpr int kTickSeconds = 15;

void startClock(FakeClock& clock) {
    clock.setLocal(2024, 3, 5, 22, 40, 0);  // the 22:59 and 23:59 saves and midnight come early
}

void configure(DayStatsRun& run) {
    run.recvKBPerSecond = kRecvKBPerSecond;
    run.sentKBPerSecond = kSentKBPerSecond;
}

// The child: a run as fast as the files allow, reporting each finished stats tick.
[[noreturn]] void runChild(const std::filesystem::path& appDir, int reportFd) {
    FakeClock clock;
    startClock(clock);
    DayStatsRun run(clock, appDir);
    configure(run);
    run.start();
    for (std::int32_t tick = 0;; ++tick) {
        if (tick > 0) {
            run.runFor(kTickSeconds);
        }
        if (::write(reportFd, &tick, sizeof tick) != sizeof tick) {
            ::_exit(1);
        }
    }
}

// Ends the child by its pid whatever happens to the test.
struct Child {
    pid_t pid = -1;
    ~Child() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

// One report, waiting for it at most `limit`.
std::optional<std::int32_t> readReport(int fd, std::chrono::milliseconds limit) {
    pollfd p{fd, POLLIN, 0};
    std::int32_t tick = 0;
    if (::poll(&p, 1, static_cast<int>(limit.count())) <= 0 || ::read(fd, &tick, sizeof tick) != sizeof tick) {
        return std::nullopt;
    }
    return tick;
}

// Reads whole reports until the delay is over (or EOF); returns the last one seen.
std::optional<std::int32_t> readReports(int fd, std::chrono::milliseconds limit, std::optional<std::int32_t> last) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            return last;
        }
        std::int32_t tick = 0;
        const ssize_t n = ::read(fd, &tick, sizeof tick);
        if (n != sizeof tick) {
            return last;  // EOF: the child is gone
        }
        last = tick;
    }
}

struct Reference {
    DayFiles atTick;      // after the last finished tick
    DayFiles atNextTick;  // after the tick that was under way
    HourTotals totalsAtTick;
};

Reference referenceRun(std::int32_t tick) {
    TempDir dir;
    FakeClock clock;
    startClock(clock);
    DayStatsRun run(clock, dir.path());
    configure(run);
    run.start();
    run.runFor(kTickSeconds * tick);
    Reference ref;
    ref.atTick = readDayFiles(dir.path());
    ref.totalsAtTick = run.totals;
    run.runFor(kTickSeconds);
    ref.atNextTick = readDayFiles(dir.path());
    return ref;
}

std::optional<std::string> valueIn(const DayFiles& files, const std::string& file, const std::string& key) {
    const auto f = files.values.find(file);
    if (f == files.values.end()) {
        return std::nullopt;
    }
    const auto k = f->second.find(key);
    return k == f->second.end() ? std::nullopt : std::optional<std::string>(k->second);
}

TEST(DayStatsCrash, KilledRunLeavesWholeFilesWithTheLastCheckpoint) {
    std::random_device seed;
    std::mt19937 random(seed());
    std::uniform_int_distribution<int> delayMs(0, 120);
    for (int round = 0; round < kRounds; ++round) {
        TempDir dir;
        const int delay = delayMs(random);
        SCOPED_TRACE("round " + std::to_string(round) + ", killed " + std::to_string(delay) + " ms in");

        int fds[2];
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        Fd readEnd{fds[0]};
        Fd writeEnd{fds[1]};
        Child child;
        child.pid = ::fork();
        ASSERT_GE(child.pid, 0);
        if (child.pid == 0) {
            runChild(dir.path(), fds[1]);
        }
        ::close(writeEnd.fd);
        writeEnd.fd = -1;

        // Started (tick 0 is reported after the start-up read), then a random moment.
        std::optional<std::int32_t> last = readReport(readEnd.fd, std::chrono::seconds(30));
        ASSERT_TRUE(last.has_value()) << "the child never started";
        last = readReports(readEnd.fd, std::chrono::milliseconds(delay), last);
        ASSERT_EQ(::kill(child.pid, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child.pid, &status, 0), child.pid);
        child.pid = -1;
        ASSERT_TRUE(WIFSIGNALED(status));
        last = readReports(readEnd.fd, std::chrono::seconds(5), last);  // what was still in the pipe
        const std::int32_t tick = *last;

        const DayFiles files = readDayFiles(dir.path());
        ASSERT_TRUE(files.allParse);
        EXPECT_TRUE(files.strayFiles.empty());

        // Key by key: what tick `tick` left, or what tick + 1 had written when the kill came.
        const Reference ref = referenceRun(tick);
        std::set<std::pair<std::string, std::string>> keys;
        for (const DayFiles* f : {&files, &ref.atTick, &ref.atNextTick}) {
            for (const auto& [file, values] : f->values) {
                for (const auto& [key, value] : values) {
                    keys.insert({file, key});
                }
            }
        }
        for (const auto& [file, key] : keys) {
            const auto got = valueIn(files, file, key);
            EXPECT_TRUE(got == valueIn(ref.atTick, file, key) || got == valueIn(ref.atNextTick, file, key))
                << file << " " << key << "=" << got.value_or("(none)") << " after tick " << tick;
        }

        // A restart at that moment loses at most the five minutes since the last checkpoint
        // (and the tick under way).
        FakeClock clock;
        startClock(clock);
        clock.advance(std::int64_t{kTickSeconds} * 1000 * tick);
        if (clock.localNow().minute != 59) {
            DayStatsRun restart(clock, dir.path());
            restart.start();
            const std::uint32_t maxLostKB = kRecvKBPerSecond * (5 * 60 + kTickSeconds);
            EXPECT_LE(restart.totals.recvKB, ref.totalsAtTick.recvKB + kRecvKBPerSecond * kTickSeconds);
            EXPECT_LE(ref.totalsAtTick.recvKB, restart.totals.recvKB + maxLostKB) << "after tick " << tick;
        }
    }
}

}  // namespace
}  // namespace quibnet
