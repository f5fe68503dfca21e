#include "platform/linux/InstanceGuardLinux.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fakes/TestSupport.h"

namespace quibnet {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Fast retries: the race case below waits for attempts x delay.
constexpr InstanceGuardTimings kTestTimings{3, std::chrono::milliseconds(20), std::chrono::milliseconds(300),
                                            std::chrono::milliseconds(500)};
constexpr int kExitFirst = 10;
constexpr int kExitAnother = 11;
constexpr int kExitError = 12;

// Runs a second guard in a forked child; its exit status tells the outcome.
pid_t startSecondInstance(const fs::path& appDir) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        auto guard = makeInstanceGuard(appDir, kTestTimings);
        const auto outcome = guard->acquire();
        ::_exit(!outcome.ok() ? kExitError : (*outcome == InstanceGuard::Outcome::First ? kExitFirst : kExitAnother));
    }
    return pid;
}

int exitStatusOf(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Answers requests on the guard until the child ends; returns its exit status.
int serveUntilExit(InstanceGuard& guard, pid_t child, int& shown) {
    for (;;) {
        pollfd pfd{guard.listenFd(), POLLIN, 0};
        if (::poll(&pfd, 1, 20) > 0) {
            guard.handleIncoming([&] { ++shown; });
        }
        int status = 0;
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child) {
            guard.handleIncoming([&] { ++shown; });
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
    }
}

// A raw client of the running instance's socket.
int connectTo(const fs::path& appDir) {
    const std::string name = instanceSocketName(fs::canonical(appDir));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path + 1, name.data(), name.size());
    const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), len) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

TEST(InstanceGuardTest, FirstHoldsThePrivateLockAndListens) {
    test::TempDir tmp;
    auto guard = makeInstanceGuard(tmp.path(), kTestTimings);
    const auto outcome = guard->acquire();
    ASSERT_TRUE(outcome.ok()) << outcome.error().text;
    EXPECT_EQ(*outcome, InstanceGuard::Outcome::First);
    EXPECT_GE(guard->listenFd(), 0);
    EXPECT_NE(::fcntl(guard->listenFd(), F_GETFD) & FD_CLOEXEC, 0) << "launched programs must not inherit it";

    struct stat st {};
    ASSERT_EQ(::stat((tmp / kInstanceLockFileName).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600U);
    // The lock is really held: another open file description cannot take it.
    const int other = ::open((tmp / kInstanceLockFileName).c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);

    guard->release();
    guard->release();  // idempotent
    EXPECT_EQ(guard->listenFd(), -1);
    EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    ::close(other);
}

TEST(InstanceGuardTest, SecondStartAsksTheFirstToShowAndTouchesNoFile) {
    test::TempDir tmp;
    auto first = makeInstanceGuard(tmp.path(), kTestTimings);
    ASSERT_EQ(*first->acquire(), InstanceGuard::Outcome::First);
    test::writeFile(tmp / "QUIBNET.INI", "[MISCELLANEOUS]\r\nLANGUAGE=1\r\n");

    // Every open, write or change in the app folder during the second start shows up here.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, tmp.path().c_str(), IN_ALL_EVENTS & ~IN_ACCESS), 0);

    int shown = 0;
    const pid_t second = startSecondInstance(tmp.path());
    EXPECT_EQ(serveUntilExit(*first, second, shown), kExitAnother);
    EXPECT_EQ(shown, 1);

    std::array<char, 4096> events{};
    const ssize_t got = ::read(watch, events.data(), events.size());
    EXPECT_EQ(got, -1) << "the second start touched the app folder";
    ::close(watch);
}

TEST(InstanceGuardTest, ABusyFirstInstanceStillCounts) {
    test::TempDir tmp;
    auto first = makeInstanceGuard(tmp.path(), kTestTimings);
    ASSERT_EQ(*first->acquire(), InstanceGuard::Outcome::First);
    // Nobody answers: the first is stuck (a question on its terminal). The second still ends
    // as "another is running" once its reply wait is over.
    const pid_t second = startSecondInstance(tmp.path());
    EXPECT_EQ(exitStatusOf(second), kExitAnother);
    int shown = 0;
    first->handleIncoming([&] { ++shown; });
    EXPECT_EQ(shown, 1) << "the request waited in the queue";
}

TEST(InstanceGuardTest, LockHeldButNobodyListeningMeansAnotherIsRunning) {
    test::TempDir tmp;
    // An instance that took the lock and has not started listening yet.
    const int held = ::open((tmp / kInstanceLockFileName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    const pid_t second = startSecondInstance(tmp.path());
    EXPECT_EQ(exitStatusOf(second), kExitAnother);
    ::close(held);
}

TEST(InstanceGuardTest, TheLockDiesWithItsProcess) {
    test::TempDir tmp;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        auto guard = makeInstanceGuard(tmp.path(), kTestTimings);
        const bool first = guard->acquire().ok();
        const char byte = first ? '1' : '0';
        [[maybe_unused]] const ssize_t n = ::write(ready[1], &byte, 1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(byte, '1');

    auto guard = makeInstanceGuard(tmp.path(), kTestTimings);
    // The holder runs but never serves its socket: the request waits out the reply time.
    EXPECT_EQ(*guard->acquire(), InstanceGuard::Outcome::AnotherIsRunning);
    EXPECT_EQ(guard->listenFd(), -1);

    ::kill(holder, SIGKILL);
    exitStatusOf(holder);
    EXPECT_EQ(*guard->acquire(), InstanceGuard::Outcome::First);
    EXPECT_GE(guard->listenFd(), 0);
}

TEST(InstanceGuardTest, OnlyAWholeShowRequestShowsTheWindow) {
    test::TempDir tmp;
    auto guard = makeInstanceGuard(tmp.path(), kTestTimings);
    ASSERT_EQ(*guard->acquire(), InstanceGuard::Outcome::First);

    struct Case {
        std::string request;
        bool shows;
    };
    const std::vector<Case> cases = {
        {"show\n", true}, {"show", false}, {"hide\n", false}, {"show\nshow\n", false}, {"", false}, {"SHOW\n", false},
    };
    for (const Case& c : cases) {
        const int fd = connectTo(tmp.path());
        ASSERT_GE(fd, 0);
        if (!c.request.empty()) {
            ASSERT_EQ(::send(fd, c.request.data(), c.request.size(), MSG_NOSIGNAL),
                      static_cast<ssize_t>(c.request.size()));
        }
        ::shutdown(fd, SHUT_WR);
        int shown = 0;
        guard->handleIncoming([&] { ++shown; });
        EXPECT_EQ(shown, c.shows ? 1 : 0) << c.request;
        std::array<char, 8> reply{};
        const ssize_t got = ::recv(fd, reply.data(), reply.size(), 0);
        EXPECT_EQ(std::string(reply.data(), got > 0 ? static_cast<std::size_t>(got) : 0), c.shows ? "ok\n" : "")
            << c.request;
        ::close(fd);
    }

    // Several requests queued at once are all served by one call, which then returns at once.
    std::vector<int> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(connectTo(tmp.path()));
        ASSERT_EQ(::send(clients.back(), "show\n", 5, MSG_NOSIGNAL), 5);
    }
    int shown = 0;
    guard->handleIncoming([&] { ++shown; });
    EXPECT_EQ(shown, 3);
    for (int fd : clients) {
        ::close(fd);
    }
    guard->handleIncoming([&] { ++shown; });
    EXPECT_EQ(shown, 3);
}

// A listener under the name that is not an instance of ours answering: another user's (here
// one of ours that never answers, or whose queue is full, which is all a start can see of
// another user's) does not stop the start while the lock is free.
TEST(InstanceGuardTest, AListenerThatDoesNotAnswerLeavesTheDecisionToTheLock) {
    for (const bool fullQueue : {true, false}) {
        SCOPED_TRACE(fullQueue ? "a full queue (connect gives EAGAIN)" : "a listener that never answers");
        test::TempDir tmp;
        const std::string name = instanceSocketName(fs::canonical(tmp.path()));
        const int squatter = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path + 1, name.data(), name.size());
        const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
        ASSERT_EQ(::bind(squatter, reinterpret_cast<const sockaddr*>(&addr), len), 0);
        ASSERT_EQ(::listen(squatter, 0), 0);
        std::vector<int> fillers;
        if (fullQueue) {
            for (int i = 0; i < 16; ++i) {
                const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
                if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), len) != 0) {
                    EXPECT_EQ(errno, EAGAIN);
                    ::close(fd);
                    break;
                }
                fillers.push_back(fd);
            }
        }

        auto guard = makeInstanceGuard(tmp.path(), kTestTimings);
        const auto outcome = guard->acquire();
        ASSERT_TRUE(outcome.ok()) << outcome.error().text;
        EXPECT_EQ(*outcome, InstanceGuard::Outcome::First);
        EXPECT_EQ(guard->listenFd(), -1) << "the name is taken: the run goes on without it";

        // And a second start then finds the lock held: it ends, the lock decided.
        const pid_t second = startSecondInstance(tmp.path());
        EXPECT_EQ(exitStatusOf(second), kExitAnother);
        for (const int fd : fillers) {
            ::close(fd);
        }
        ::close(squatter);
    }
}

// A flood of connections must not keep the loop in the handler: a few per call, the others
// wait for the next call, none is lost.
TEST(InstanceGuardTest, EachCallTakesAFewConnectionsAndLeavesTheRestForTheNext) {
    test::TempDir tmp;
    auto guard = makeInstanceGuard(tmp.path(), kTestTimings);
    ASSERT_EQ(*guard->acquire(), InstanceGuard::Outcome::First);
    constexpr int kQueued = 7;
    std::vector<int> clients;
    for (int i = 0; i < kQueued; ++i) {
        clients.push_back(connectTo(tmp.path()));
        ASSERT_GE(clients.back(), 0);
        ASSERT_EQ(::send(clients.back(), "show\n", 5, MSG_NOSIGNAL), 5);
    }
    std::vector<int> perCall;
    int shown = 0;
    for (int call = 0; call < kQueued && shown < kQueued; ++call) {
        const int before = shown;
        guard->handleIncoming([&] { ++shown; });
        perCall.push_back(shown - before);
    }
    EXPECT_EQ(shown, kQueued);
    ASSERT_GE(perCall.size(), 2U) << "one call served the whole queue";
    for (const int n : perCall) {
        EXPECT_LE(n, 4);
        EXPECT_GE(n, 1);
    }
    for (const int fd : clients) {
        ::close(fd);
    }
}

TEST(InstanceGuardTest, SocketNamesFitTheAddressAndDifferPerFolder) {
    const fs::path shortDir = "/home/user/.local/share/quibnet";
    EXPECT_EQ(instanceSocketName(shortDir), "quibnet:/home/user/.local/share/quibnet");

    const fs::path longA = "/" + std::string(150, 'a') + "/x";
    const fs::path longB = "/" + std::string(150, 'a') + "/y";
    const std::string nameA = instanceSocketName(longA);
    EXPECT_EQ(nameA.rfind("quibnet:#", 0), 0U);
    EXPECT_EQ(nameA.size(), std::string("quibnet:#").size() + 32);
    EXPECT_EQ(nameA, instanceSocketName(longA));
    EXPECT_NE(nameA, instanceSocketName(longB));

    // At the limit: 107 bytes fit beside the leading NUL, 108 do not.
    const std::string prefix = "quibnet:";
    const fs::path fits = "/" + std::string(107 - prefix.size() - 1, 'f');
    EXPECT_EQ(instanceSocketName(fits), prefix + fits.string());
    const fs::path tooLong = "/" + std::string(107 - prefix.size(), 'f');
    EXPECT_EQ(instanceSocketName(tooLong).rfind("quibnet:#", 0), 0U);

    // A long folder works end to end.
    test::TempDir tmp;
    const fs::path deep = tmp / std::string(120, 'd');
    fs::create_directories(deep);
    auto guard = makeInstanceGuard(deep, kTestTimings);
    ASSERT_EQ(*guard->acquire(), InstanceGuard::Outcome::First);
    const int fd = connectTo(deep);
    EXPECT_GE(fd, 0);
    ::close(fd);
}

TEST(InstanceGuardTest, AMissingFolderIsAnError) {
    test::TempDir tmp;
    auto guard = makeInstanceGuard(tmp / "missing", kTestTimings);
    const auto outcome = guard->acquire();
    ASSERT_FALSE(outcome.ok());
    EXPECT_NE(outcome.error().text.find("missing"), std::string::npos);
}

}  // namespace
}  // namespace quibnet
