/*
 * Checks the TCP table read from the kernel against sockets that the tests open themselves, which
 * makes exact row counts possible. The fixture first moves the test thread into a new network
 * namespace; each test then opens listeners and connected pairs on loopback, reads the table and
 * counts rows by address, port and state. The rows come over netlink or from /proc, and the
 * daemon's --netstat output is checked as well, since a child process inherits the namespace. The
 * sockets have to stay open until the last read of a test, which is why the tests keep the
 * returned descriptors in variables they do not otherwise use.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "common/DaemonRun.h"
#include "fakes/TestSupport.h"
#include "platform/linux/SocketAddress.h"
#include "platform/linux/TcpTableLinux.h"
#include "platform/linux/UniqueFd.h"
#include "tools/TcpConnections.h"

namespace quibnet {
namespace {

// The test moves into a network namespace of its own, so the table holds its sockets alone.
std::optional<std::string> enterOwnNamespace() {
    // Needs CAP_SYS_ADMIN; without it the text of errno becomes the reason for skipping. The
    // thread is not moved back, so the tests that follow run in the new namespace too.
    if (::unshare(CLONE_NEWNET) != 0) {
        return std::string("network namespaces are not available: ") + std::strerror(errno);
    }
    const UniqueFd s(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    if (!s || ::ioctl(s.get(), SIOCGIFFLAGS, &ifr) != 0) {
        return "no loopback";
    }
    // SIOCSIFFLAGS replaces the whole set of flags, so IFF_UP is added to those just read.
    ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP);
    if (::ioctl(s.get(), SIOCSIFFLAGS, &ifr) != 0) {
        return "cannot bring loopback up";
    }
    // Room for a few thousand sockets.
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    // Raising the soft limit to the hard one needs no privilege. The largest test holds 2
    // listeners and 800 connections of two descriptors each, 1602 in all, more than the common
    // soft limit of 1024.
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    return std::nullopt;
}

// Owns the listening socket, so the port stays taken for as long as the object lives.
struct Endpoint {
    UniqueFd fd;
    std::uint16_t port = 0;
};

IpAddress loopback(int family) {
    return family == AF_INET ? IpAddress::v4(127, 0, 0, 1) : *IpAddress::parse("::1");
}

// Binds to port 0, which lets the kernel pick a free port, and reads the choice back with
// getsockname into the same storage. Failures are reported with EXPECT because the ASSERT macros
// need a function that returns void.
Endpoint listenOn(int family) {
    Endpoint out;
    out.fd.reset(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_storage storage{};
    const socklen_t length = toSocketAddress(loopback(family), 0, storage);
    EXPECT_EQ(::bind(out.fd.get(), reinterpret_cast<sockaddr*>(&storage), length), 0) << std::strerror(errno);
    EXPECT_EQ(::listen(out.fd.get(), 4096), 0);
    socklen_t got = sizeof storage;
    ::getsockname(out.fd.get(), reinterpret_cast<sockaddr*>(&storage), &got);
    out.port = portOf(storage);
    return out;
}

// connections: client sockets connected to the listener (their accepted sides kept too).
std::vector<UniqueFd> connectTo(const Endpoint& listener, int family, int connections) {
    std::vector<UniqueFd> fds;
    sockaddr_storage storage{};
    const socklen_t length = toSocketAddress(loopback(family), listener.port, storage);
    // One thread is enough for both ends: on loopback, connect returns when the kernel has
    // finished the handshake, without waiting for accept. Accepting at once keeps the listener's
    // queue at one connection at most, however many are asked for.
    for (int i = 0; i < connections; ++i) {
        UniqueFd client(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
        EXPECT_EQ(::connect(client.get(), reinterpret_cast<sockaddr*>(&storage), length), 0) << std::strerror(errno);
        UniqueFd accepted(::accept4(listener.fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
        EXPECT_TRUE(accepted.valid());
        // Both ends live in this namespace, so a connection takes two descriptors here and two
        // rows in the table.
        fds.push_back(std::move(client));
        fds.push_back(std::move(accepted));
    }
    return fds;
}

class TcpTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Static, so the namespace is entered once per process, and a reason for failure is kept
        // and skips the later tests as well.
        static const std::optional<std::string> problem = enterOwnNamespace();
        if (problem) {
            GTEST_SKIP() << *problem;
        }
    }
};

// Looks at the local side only. An accepted socket keeps the listener's port as its local port
// while the client end has a port of its own, so counting established rows by the listener's port
// gives one for each connection, not two.
std::size_t count(const std::vector<TcpRow>& rows, const std::string& local, std::uint16_t localPort, int state) {
    return static_cast<std::size_t>(std::count_if(rows.begin(), rows.end(), [&](const TcpRow& r) {
        return r.localAddress.text() == local && r.localPort == localPort && r.kernelState == state;
    }));
}

TEST_F(TcpTableTest, ListeningAndConnectedSocketsOfBothFamiliesAreFoundWithTheirStates) {
    const Endpoint v4 = listenOn(AF_INET);
    const Endpoint v6 = listenOn(AF_INET6);
    const auto c4 = connectTo(v4, AF_INET, 3);
    const auto c6 = connectTo(v6, AF_INET6, 2);
    for (const auto source : {TcpTableLinux::Source::NetlinkThenProc, TcpTableLinux::Source::ProcOnly}) {
        SCOPED_TRACE(source == TcpTableLinux::Source::ProcOnly ? "proc" : "netlink");
        const TcpTableLinux table(source);
        Result<std::vector<TcpRow>> rows = table.read();
        ASSERT_TRUE(rows) << rows.error().text;
        // 2 listeners, 5 connections of two sockets each.
        EXPECT_EQ(rows->size(), 12u);
        EXPECT_EQ(count(*rows, "127.0.0.1", v4.port, tcpstate::kListen), 1u);
        EXPECT_EQ(count(*rows, "::1", v6.port, tcpstate::kListen), 1u);
        EXPECT_EQ(count(*rows, "127.0.0.1", v4.port, tcpstate::kEstablished), 3u);
        EXPECT_EQ(count(*rows, "::1", v6.port, tcpstate::kEstablished), 2u);
        // The window's rows: the listener's remote side is the unspecified address and port 0.
        sortTcpTable(*rows);
        // Columns 0 to 4 hold the local address and port, the remote address and port, and the
        // state, all as text. The rows keep the order of the sort above, on which the check of the
        // first row rests.
        const auto shown = connectionRows(*rows, 1);
        const auto listener = std::find_if(shown.begin(), shown.end(), [&](const ConnectionRow& r) {
            return r.columns[0] == "::1" && r.columns[1] == std::to_string(v6.port) && r.columns[4] == "Listening";
        });
        ASSERT_NE(listener, shown.end());
        EXPECT_EQ(listener->columns[2], "::");
        EXPECT_EQ(listener->columns[3], "0");
        EXPECT_EQ(shown.front().columns[0], "127.0.0.1") << "IPv4 rows first";
    }
}

TEST_F(TcpTableTest, MoreThan1024SocketsAreListedWhole) {
    const Endpoint v4 = listenOn(AF_INET);
    const Endpoint v6 = listenOn(AF_INET6);
    const auto c4 = connectTo(v4, AF_INET, 500);
    const auto c6 = connectTo(v6, AF_INET6, 300);
    const TcpTableLinux table;
    Result<std::vector<TcpRow>> rows = table.read();
    ASSERT_TRUE(rows) << rows.error().text;
    // 2 listeners and 800 connections with two ends each: 1602 rows. The kernel sends a netlink
    // dump of that size in several parts, so a reader that stopped after the first would come up
    // short.
    EXPECT_EQ(rows->size(), 2u + 2u * 800u);
    EXPECT_EQ(count(*rows, "::1", v6.port, tcpstate::kEstablished), 300u);
    // The netlink answer and the /proc text agree row for row.
    Result<std::vector<TcpRow>> proc = TcpTableLinux(TcpTableLinux::Source::ProcOnly).read();
    ASSERT_TRUE(proc);
    // Neither source promises an order, so both lists are sorted by the same rule before they are
    // compared.
    sortTcpTable(*rows);
    sortTcpTable(*proc);
    EXPECT_EQ(*rows, *proc);
}

// A file that cannot be opened gives an empty text, not an error; the line count of the caller
// then fails.
std::string readAll(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(TcpTableTest, TheNetstatCommandPrintsTheWindowsRowsUnderItsHeadings) {
    const Endpoint v4 = listenOn(AF_INET);
    const Endpoint v6 = listenOn(AF_INET6);
    const auto c4 = connectTo(v4, AF_INET, 2);
    const auto c6 = connectTo(v6, AF_INET6, 1);
    const test::TempDir dir;
    // The daemon starts in this namespace, so its table is these sockets alone.
    for (const bool resolve : {false, true}) {
        std::vector<std::string> args = {"--home", (dir / "home").string(), "--netstat"};
        if (resolve) {
            args.emplace_back("--resolve");
        }
        // The output files are named after the run, so each pass reads its own and not the one
        // before.
        const std::string name = resolve ? "resolved" : "plain";
        auto run = test::startDaemon(dir.path(), name, args);
        // The output is complete only once the daemon has ended, so the wait comes before the file
        // is read.
        ASSERT_EQ(run->wait(std::chrono::seconds(20)), 0) << readAll(dir / (name + ".err"));
        std::vector<std::string> lines;
        std::istringstream out(readAll(dir / (name + ".out")));
        for (std::string line; std::getline(out, line);) {
            lines.push_back(line);
        }
        // One heading, 2 listeners and 3 connections with two ends each: 1 + 2 + 6 = 9 lines.
        ASSERT_EQ(lines.size(), 1u + 2u + 2u * 3u) << readAll(dir / (name + ".out"));
        EXPECT_THAT(lines[0],
                    ::testing::MatchesRegex("Local IP +Local port +Remote IP +Remote port +State +Resolution"));
        // " +" accepts one or more spaces, so the widths of the columns are left open.
        const std::string listener = "127.0.0.1 +" + std::to_string(v4.port) + " +0\\.0\\.0\\.0 +0 +Listening";
        EXPECT_THAT(lines, ::testing::Contains(::testing::MatchesRegex(listener)));
        EXPECT_THAT(lines, ::testing::Contains(
                               ::testing::MatchesRegex("::1 +" + std::to_string(v6.port) + " +:: +0 +Listening")));
        const auto established = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find("Established") != std::string::npos;
        });
        EXPECT_EQ(established, 6);
        if (resolve) {
            // The connected rows of 127.0.0.1 carry the hosts file's name.
            EXPECT_THAT(lines,
                        ::testing::Contains(::testing::MatchesRegex(".*127\\.0\\.0\\.1 .*Established +localhost")));
        } else {
            EXPECT_THAT(lines, ::testing::Each(::testing::Not(::testing::HasSubstr("localhost"))));
        }
    }
}

}  // namespace
}  // namespace quibnet
