#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "StandInProtocol.h"
#include "fakes/TestSupport.h"
#include "platform/linux/PppDialer.h"

namespace quibnet {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace test::ppp;

constexpr const char* kEntry = "provider";
constexpr const char* kUser = "alice";
// Looked for in the stand-in's command line and environment, where it must never be.
constexpr const char* kCanary = "Canary-7f3e-secret";
// Only bounds a wait that is going wrong: waitUntil returns as soon as its condition holds.
constexpr auto kProcessLimit = 10s;
constexpr auto kTestNow = std::chrono::sys_seconds(std::chrono::seconds(1700000090));
// 1700000090 - 1700000000 = 90 s, which the statistics test expects back as 90000 ms.
constexpr auto kLinkUpAt = std::chrono::sys_seconds(std::chrono::seconds(1700000000));

std::string errnoText() {
    return std::strerror(errno);
}

// The test process moves into a network namespace of its own, and a mount namespace where a new
// sysfs shows that network namespace's interfaces: ppp0 and its counters never exist outside.
// Done once per process; the answer is why the tests cannot run, or nothing.
std::optional<std::string> enterOwnNamespace() {
    // The checks that change nothing come first, so a process lacking root or the tun device skips
    // its tests while still in its original namespaces.
    if (::geteuid() != 0) {
        return "needs root: the test makes a network namespace and a tun device";
    }
    if (::access("/dev/net/tun", R_OK | W_OK) != 0) {
        return "no usable /dev/net/tun: " + errnoText();
    }
    if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) {
        return "network namespaces are not available: " + errnoText();
    }
    // Propagation is turned off first: on a shared mount tree the new sysfs would also appear
    // outside this namespace. If that step fails, the || skips the sysfs mount.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("sysfs", "/sys", "sysfs", 0, nullptr) != 0) {
        return "cannot mount the namespace's own sysfs: " + errnoText();
    }
    // Without IPv6 nothing but the test's own datagrams crosses ppp0 (no router solicitations),
    // so the counters can be checked exactly.
    for (const char* knob :
         {"/proc/sys/net/ipv6/conf/all/disable_ipv6", "/proc/sys/net/ipv6/conf/default/disable_ipv6"}) {
        // The files are absent on a kernel without IPv6, and then there is nothing to turn off.
        // The "default" setting is the one that interfaces created later, such as ppp0, start
        // from.
        if (fs::exists(knob)) {
            test::writeFile(knob, "1\n");
        }
    }
    // The stand-in's detached half is reparented to us, so the test reaps it and leaves no zombie.
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
        return "cannot become a child subreaper: " + errnoText();
    }
    return std::nullopt;
}

// The condition is tested before the clock, so it is tried at least once even with a zero limit,
// and once more after the last sleep. It runs on the calling thread, so a slow condition stretches
// the limit.
bool waitUntil(const std::function<bool()>& cond, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!cond()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Signal 0 delivers nothing and only asks whether the pid exists. A zombie still exists, so true
// means the process has ended and has also been reaped. A refusal such as EPERM does not count as
// gone.
bool processGone(pid_t pid) {
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// Ends a process of the test by its pid and reaps it when it is our child.
void endProcess(pid_t pid) {
    // Zero and negative pids must not get through: kill(0, ...) signals our own process group and
    // kill(-1, ...) every process we may signal.
    if (pid <= 0 || processGone(pid)) {
        return;
    }
    ::kill(pid, SIGTERM);
    // waitpid gives 0 while a child still runs and the pid once it is reaped. For a process that
    // is not our child it gives -1, and then only processGone can tell that it ended.
    const bool ended = waitUntil(
        [pid] {
            const pid_t got = ::waitpid(pid, nullptr, WNOHANG);
            return got == pid || (got < 0 && processGone(pid));
        },
        3s);
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
}

// A NUL ends a part rather than separating two, as in /proc/PID/cmdline: "a\0b\0" gives {"a", "b"}
// with no empty part at the end, while an empty argument in the middle is kept.
std::vector<std::string> splitNul(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\0', start);
        // Without a further NUL, end is npos and the oversized count makes substr take the rest of
        // the text.
        parts.push_back(text.substr(start, end - start));
        // Needed before the step below: npos + 1 wraps to 0 and the loop would start over.
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return parts;
}

// Takes the port in host byte order, so a port read back from a socket address has to go through
// ntohs first.
sockaddr_in ipv4(const char* address, in_port_t port) {
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(port);
    ::inet_pton(AF_INET, address, &in.sin_addr);
    return in;
}

// Sends datagrams to the peer's address; the stand-in sends each back with the addresses swapped,
// so it arrives at our address on the same port. The count of datagrams that came back.
int sendThroughLink(int count, std::size_t payload) {
    const int rx = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int tx = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local = ipv4(kLocalAddress, 0);
    socklen_t size = sizeof local;
    // A lost reply ends recv after 5 s and is left out of the count instead of blocking the test.
    const timeval timeout{5, 0};
    int received = 0;
    if (rx >= 0 && tx >= 0 && ::bind(rx, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
        ::getsockname(rx, reinterpret_cast<sockaddr*>(&local), &size) == 0 &&
        ::setsockopt(rx, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) == 0) {
        const sockaddr_in peer = ipv4(kPeerAddress, ntohs(local.sin_port));
        const std::string data(payload, 'x');
        // One byte more than the payload, so a datagram that is too long reads as payload + 1 and
        // is not counted.
        std::string buffer(payload + 1, '\0');
        for (int i = 0; i < count; ++i) {
            // Each reply is awaited before the next send, so a returned count of n means n
            // datagrams have crossed the link in both directions before the counters are read.
            if (::sendto(tx, data.data(), data.size(), 0, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) ==
                    static_cast<ssize_t>(data.size()) &&
                ::recv(rx, buffer.data(), buffer.size(), 0) == static_cast<ssize_t>(payload)) {
                ++received;
            }
        }
    }
    ::close(rx);
    ::close(tx);
    return received;
}

bool setLinkUp(bool up) {
    const int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq ifr{};
    // The structure starts zeroed and the last byte is never written, so the name stays
    // terminated.
    std::strncpy(ifr.ifr_name, kInterfaceName, IFNAMSIZ - 1);
    bool ok = sock >= 0 && ::ioctl(sock, SIOCGIFFLAGS, &ifr) == 0;
    if (ok) {
        // Starts from the flags just read, so only IFF_UP changes and the other flags keep their
        // values.
        ifr.ifr_flags = static_cast<short>(up ? (ifr.ifr_flags | IFF_UP) : (ifr.ifr_flags & ~IFF_UP));
        ok = ::ioctl(sock, SIOCSIFFLAGS, &ifr) == 0;
    }
    ::close(sock);
    return ok;
}

class PppDialerIntegrationTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A static local, so the first test enters the namespace and later tests reuse the answer;
        // calling it per test would unshare again each time.
        static const std::optional<std::string> problem = enterOwnNamespace();
        if (problem) {
            GTEST_SKIP() << *problem;
        }
        fs::create_directory(peers_);
        fs::create_directory(pids_);
        ::setenv(kPeersFolderEnv, peers_.c_str(), 1);
        ::setenv(kPidFolderEnv, pids_.c_str(), 1);
        ::setenv(kLogFileEnv, log_.c_str(), 1);
        writePeer(kEntry, std::string("# the test's provider\n") + std::string(kPasswordLine) + kCanary + "\n" +
                              std::string(kUserLine) + kUser + "\n");
    }

    void TearDown() override {
        // Every stand-in ends by its pid, whatever the test left behind.
        std::error_code ec;
        for (fs::directory_iterator it(pids_, ec), end; !ec && it != end; it.increment(ec)) {
            if (const std::optional<PppPidFile> file = parsePppPidFile(test::readFile(it->path()))) {
                others_.push_back(file->pid);
            }
        }
        for (const pid_t pid : others_) {
            endProcess(pid);
        }
        // Collects orphans that were reparented to us and have already exited. It stops on 0
        // (children still running) as well as on -1 (no children).
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        if (HasFailure() && fs::exists(log_)) {
            std::cout << "stand-in log:\n" << test::readFile(log_);
        }
    }

    void writePeer(const std::string& name, const std::string& text) const { test::writeFile(peers_ / name, text); }

    PppDialerOptions options() const {
        PppDialerOptions o;
        o.peersFolder = peers_;
        o.pppdPath = PPP_STANDIN_PATH;
        o.pidFolder = pids_;
        // A frozen clock, so a connection's duration depends only on the start time the test sets.
        o.now = [] { return std::chrono::system_clock::time_point(kTestNow); };
        return o;
    }

    fs::path pidFile() const { return pids_ / pppPidFileName(kEntry); }

    // Dials the test's provider and fails the test unless the link came up.
    ConnHandle dialProvider(PppDialer& dialer) {
        ConnHandle handle = 0;
        const int code = dialer.dial(kEntry, kUser, kCanary, handle, {});
        // Only EXPECT works here, because the fatal ASSERT macros need a function returning void.
        // Callers therefore assert a nonzero handle themselves before going on.
        EXPECT_EQ(code, 0) << dialer.errorText(code);
        EXPECT_NE(handle, 0u);
        return handle;
    }

    // Declared first because the paths below are built from it in declaration order.
    test::TempDir dir_;
    fs::path peers_ = dir_ / "peers";
    fs::path pids_ = dir_ / "run";
    fs::path log_ = dir_ / "stand-in.log";
    std::vector<pid_t> others_;
};

TEST_F(PppDialerIntegrationTest, EntriesAreThePeerFiles) {
    writePeer("other", "");
    writePeer("provider~", "");
    writePeer(".hidden", "");
    fs::create_directory(peers_ / "folder");
    PppDialer dialer(options());
    const auto entries = dialer.entries();
    ASSERT_TRUE(entries.ok()) << entries.error().text;
    // The backup name, the dot file and the folder are left out; "provider" comes from SetUp.
    // Comparing vectors also fixes the order.
    EXPECT_EQ(*entries, (std::vector<std::string>{"other", kEntry}));
}

TEST_F(PppDialerIntegrationTest, DialBringsTheLinkUpWithThePasswordOnlyInThePipe) {
    // A descriptor without close-on-exec, as a careless library leaves one: the stand-in exits
    // with 1 when it inherits anything besides its standard streams and the password pipe.
    const int leaky = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaky, 0);
    PppDialer dialer(options());
    const ConnHandle handle = dialProvider(dialer);
    ::close(leaky);
    ASSERT_NE(handle, 0u);

    const auto connections = dialer.activeConnections();
    ASSERT_TRUE(connections.ok()) << connections.error().text;
    ASSERT_EQ(connections->size(), 1u);
    EXPECT_EQ(connections->front().handle, handle);
    EXPECT_EQ(connections->front().entryName, kEntry);
    EXPECT_EQ(connections->front().deviceType, "ppp");
    EXPECT_EQ(connections->front().deviceName, kInterfaceName);
    EXPECT_EQ(dialer.status(handle), ConnStatus::Connected);

    const auto projection = dialer.projection(handle);
    ASSERT_TRUE(projection.ok()) << projection.error().text;
    EXPECT_EQ(projection->localAddress, kLocalAddress);
    EXPECT_EQ(projection->serverAddress, kPeerAddress);

    // The detached child is a fork of the process the dialer started, so its command line and
    // environment are the ones the dialer passed.
    const fs::path proc = fs::path("/proc") / std::to_string(handle);
    const std::string cmdline = test::readFile(proc / "cmdline");
    const std::string environment = test::readFile(proc / "environ");
    EXPECT_EQ(splitNul(cmdline),
              (std::vector<std::string>{PPP_STANDIN_PATH, "call", kEntry, "linkname", kEntry, "user", kUser, "updetach",
                                        "plugin", "passwordfd.so", "passwordfd", "3"}));
    // Without this, an empty read of environ would let the search for the password pass without
    // having looked at anything.
    EXPECT_NE(environment.find(kPidFolderEnv), std::string::npos) << "environ not read";
    EXPECT_EQ(cmdline.find(kCanary), std::string::npos);
    EXPECT_EQ(environment.find(kCanary), std::string::npos);
}

TEST_F(PppDialerIntegrationTest, StatisticsCountTheLinkAndClearToABaseline) {
    PppDialer dialer(options());
    const ConnHandle handle = dialProvider(dialer);
    ASSERT_NE(handle, 0u);
    // An IPv4 datagram is 20 bytes of IP header, 8 of UDP, then the payload.
    ASSERT_EQ(sendThroughLink(3, 100), 3);
    const auto before = dialer.statistics(handle);
    ASSERT_TRUE(before.ok()) << before.error().text;
    // Only lower bounds here: 3 datagrams of 128 bytes make 384 each way. The exact figures are
    // checked after the clear.
    EXPECT_GE(before->framesSent, 3u);
    EXPECT_GE(before->framesReceived, 3u);
    EXPECT_GE(before->bytesSent, 3u * 128);
    EXPECT_GE(before->bytesReceived, 3u * 128);

    ASSERT_TRUE(dialer.clearStatistics(handle).ok());
    ASSERT_EQ(sendThroughLink(2, 50), 2);
    // The link came up 90 s before the dialer's clock says it is now.
    const timespec times[2] = {{kLinkUpAt.time_since_epoch().count(), 0}, {kLinkUpAt.time_since_epoch().count(), 0}};
    // The pid file's time stands for the moment the link came up, so it must be set before the
    // statistics are read.
    ASSERT_EQ(::utimensat(AT_FDCWD, pidFile().c_str(), times, 0), 0) << errnoText();
    const auto after = dialer.statistics(handle);
    ASSERT_TRUE(after.ok()) << after.error().text;
    // Only the two datagrams since the clear may count: 2 x (20 + 8 + 50) = 156 bytes. Without the
    // baseline there would be at least 5 frames and 384 + 156 = 540 bytes.
    EXPECT_EQ(after->framesSent, 2u);
    EXPECT_EQ(after->framesReceived, 2u);
    EXPECT_EQ(after->bytesSent, 2u * 78);
    EXPECT_EQ(after->bytesReceived, 2u * 78);
    EXPECT_EQ(after->crcErrors + after->framingErrors + after->timeoutErrors, 0u);
    // Also shows that clearing the counters does not restart the duration.
    EXPECT_EQ(after->connectDurationMs, 90000u);
}

TEST_F(PppDialerIntegrationTest, StatusFollowsTheInterface) {
    PppDialer dialer(options());
    const ConnHandle handle = dialProvider(dialer);
    ASSERT_NE(handle, 0u);
    ASSERT_TRUE(setLinkUp(false)) << errnoText();
    EXPECT_EQ(dialer.status(handle), ConnStatus::NotConnected);
    const auto connections = dialer.activeConnections();
    ASSERT_TRUE(connections.ok());
    EXPECT_EQ(connections->size(), 1u) << "a pppd with its link down is still a connection";
    ASSERT_TRUE(setLinkUp(true)) << errnoText();
    EXPECT_EQ(dialer.status(handle), ConnStatus::Connected);
}

TEST_F(PppDialerIntegrationTest, HangUpEndsPppdAndItsPidFile) {
    PppDialer dialer(options());
    const ConnHandle handle = dialProvider(dialer);
    ASSERT_NE(handle, 0u);
    // Makes the later check meaningful: the file was there before the hang-up and is gone after
    // it.
    ASSERT_TRUE(fs::exists(pidFile()));

    const auto hungUp = dialer.hangUp(handle);
    ASSERT_TRUE(hungUp.ok()) << hungUp.error().text;
    EXPECT_EQ(dialer.status(handle), ConnStatus::InvalidHandle);
    EXPECT_FALSE(fs::exists(pidFile()));
    const auto connections = dialer.activeConnections();
    ASSERT_TRUE(connections.ok());
    EXPECT_TRUE(connections->empty());
    // A handle that has been hung up is refused with an error the second time, not treated as a
    // success.
    EXPECT_FALSE(dialer.hangUp(handle).ok());
    EXPECT_FALSE(dialer.statistics(handle).ok());
}

TEST_F(PppDialerIntegrationTest, APppdThatDiedIsNoConnection) {
    PppDialer dialer(options());
    const ConnHandle handle = dialProvider(dialer);
    ASSERT_NE(handle, 0u);
    const auto pid = static_cast<pid_t>(handle);
    // Killed outright, pppd leaves its pid file behind; until it is reaped (we are its
    // subreaper) its pid still answers kill(pid, 0).
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    ASSERT_TRUE(waitUntil(
        [pid] {
            const std::string stat = test::readFile(fs::path("/proc") / std::to_string(pid) / "stat");
            // The process name in stat may itself contain spaces or parentheses, so the state is
            // looked for after the last ')'. In "812 (pppd) Z 1 ..." the three characters from
            // there are ") Z", a zombie.
            const auto close = stat.rfind(')');
            return close != std::string::npos && stat.compare(close, 3, ") Z") == 0;
        },
        kProcessLimit));
    ASSERT_TRUE(fs::exists(pidFile()));
    // Run once for the zombie and once after reaping. A failed ASSERT inside leaves only this
    // lambda, not the test.
    const auto expectNoConnection = [&] {
        EXPECT_EQ(dialer.status(handle), ConnStatus::InvalidHandle);
        const auto connections = dialer.activeConnections();
        ASSERT_TRUE(connections.ok());
        EXPECT_TRUE(connections->empty());
        EXPECT_FALSE(dialer.hangUp(handle).ok());
    };
    {
        SCOPED_TRACE("zombie");
        expectNoConnection();
    }
    ASSERT_EQ(::waitpid(pid, nullptr, 0), pid);
    {
        SCOPED_TRACE("reaped, pid file left behind");
        expectNoConnection();
    }
}

TEST_F(PppDialerIntegrationTest, FailedDialsReturnPppdsExitStatus) {
    struct Case {
        const char* name;
        const char* peerFile;  // nullptr: no peer file at all
        const char* user;
        const char* password;
        int code;
        const char* textPart;
    };
    // The cases keep pointers into this string, so it has to outlive them.
    const std::string good = std::string(kPasswordLine) + kCanary + "\n" + std::string(kUserLine) + kUser + "\n";
    const std::vector<Case> cases = {
        {"wrong password", good.c_str(), kUser, "not-the-password", kExitAuthFailed, "password"},
        {"wrong user", good.c_str(), "mallory", kCanary, kExitAuthFailed, "password"},
        {"connect script", "#test-exit 8\n", kUser, kCanary, 8, "connect script"},
        {"no peer file", nullptr, kUser, kCanary, kExitOptionError, "peer file"},
    };
    PppDialer dialer(options());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The index comes from the element's address, which works because c refers into the vector
        // itself. The names run from "case-0" to "case-3", so the last case cannot pick up a file
        // written by an earlier one.
        const std::string entry = std::string("case-") + std::to_string(&c - cases.data());
        if (c.peerFile != nullptr) {
            writePeer(entry, c.peerFile);
        }
        // Starts nonzero, so the 0 expected below proves that a failed dial resets the handle.
        ConnHandle handle = 77;
        EXPECT_EQ(dialer.dial(entry, c.user, c.password, handle, {}), c.code);
        EXPECT_EQ(handle, 0u);
        EXPECT_NE(dialer.errorText(c.code).find(c.textPart), std::string::npos) << dialer.errorText(c.code);
        const auto connections = dialer.activeConnections();
        ASSERT_TRUE(connections.ok());
        EXPECT_TRUE(connections->empty());
    }
}

TEST_F(PppDialerIntegrationTest, DialEndsPppdOnStopAndOnTimeout) {
    writePeer("slow", std::string(kHangLine) + "\n");
    const fs::path started = pids_ / (std::string("slow") + std::string(kStartedSuffix));
    const auto standInPid = [&]() -> pid_t { return std::atoi(test::readFile(started).c_str()); };

    {
        SCOPED_TRACE("stop");
        PppDialer dialer(options());
        std::stop_source stop;
        std::jthread stopper([&] {
            waitUntil([&] { return fs::exists(started); }, kProcessLimit);
            stop.request_stop();
        });
        ConnHandle handle = 0;
        EXPECT_EQ(dialer.dial("slow", kUser, kCanary, handle, stop.get_token()), pppcode::kCancelled);
        // Joined before the started file is removed below, because this thread watches for that
        // file.
        stopper.join();
        const pid_t pid = standInPid();
        ASSERT_GT(pid, 0);
        // Recorded before the check, so teardown still ends the process if the dialer failed to.
        others_.push_back(pid);
        EXPECT_TRUE(processGone(pid)) << "the dialer must end and reap the pppd it gave up on";
        // Otherwise the timeout part could read this run's pid and pass on a process that had
        // already ended.
        fs::remove(started);
    }
    {
        SCOPED_TRACE("timeout");
        PppDialerOptions o = options();
        o.dialTimeout = 300ms;
        PppDialer dialer(o);
        ConnHandle handle = 0;
        // The empty stop token can never be triggered, so only the timeout can end this dial.
        EXPECT_EQ(dialer.dial("slow", kUser, kCanary, handle, {}), pppcode::kTimedOut);
        const pid_t pid = standInPid();
        ASSERT_GT(pid, 0);
        others_.push_back(pid);
        EXPECT_TRUE(processGone(pid));
    }
}

}  // namespace
}  // namespace quibnet
