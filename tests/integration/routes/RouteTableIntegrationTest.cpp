// RouteTableLinux against the kernel's own table, in a network namespace of the test's: the
// default routes come and go as iproute2 sets them, and both ways of reading the table follow.
#include <gtest/gtest.h>

#include <net/if.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/RouteTableLinux.h"

namespace quibnet {
namespace {

// The test process moves into a network namespace of its own once: nothing it sets up is ever
// seen outside. The answer is why the test cannot run, or nothing.
std::optional<std::string> enterOwnNetworkNamespace() {
    static const std::optional<std::string> problem = []() -> std::optional<std::string> {
        if (::geteuid() != 0) {
            return "needs root: the test makes a network namespace";
        }
        if (::access("/sbin/ip", X_OK) != 0 && ::access("/usr/sbin/ip", X_OK) != 0 && ::access("/bin/ip", X_OK) != 0) {
            return "iproute2 (ip) is not installed";
        }
        if (::unshare(CLONE_NEWNET) != 0) {
            return std::string("network namespaces are not available: ") + std::strerror(errno);
        }
        return std::nullopt;
    }();
    return problem;
}

// Runs ip with these arguments (never through a shell); true when it succeeded.
bool ip(const std::vector<std::string>& args) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char*> argv;
        std::string program = "ip";
        argv.push_back(program.data());
        std::vector<std::string> copies = args;
        for (std::string& a : copies) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        ::execvp("ip", argv.data());
        ::_exit(127);
    }
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::optional<NetInterface> viaNetlink() {
    const auto found = RouteTableLinux().fromNetlink();
    EXPECT_TRUE(found.ok()) << found.error().text;
    return found.ok() ? *found : std::nullopt;
}

std::optional<NetInterface> viaProc() {
    const auto found = RouteTableLinux().fromProcNetRoute();
    EXPECT_TRUE(found.ok()) << found.error().text;
    return found.ok() ? *found : std::nullopt;
}

// The netlink reading once it names `wanted`, or at a generous bound. The kernel marks a route's
// link down when it handles the loss of the carrier, a moment after the link goes: that work is
// deferred, and later still on a loaded machine.
std::optional<NetInterface> viaNetlinkOnceItIs(const NetInterface& wanted) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::optional<NetInterface> found = viaNetlink();
    while (found != wanted && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        found = viaNetlink();
    }
    return found;
}

NetInterface named(const char* name) {
    return NetInterface{::if_nametoindex(name), name};
}

TEST(RouteTableIntegration, FollowsTheDefaultRouteAsItChanges) {
    if (const auto problem = enterOwnNetworkNamespace()) {
        GTEST_SKIP() << *problem;
    }
    // A new namespace has only its loopback, down: no default route.
    EXPECT_EQ(viaNetlink(), std::nullopt);
    EXPECT_EQ(viaProc(), std::nullopt);
    EXPECT_EQ(RouteTableLinux().defaultIPv4Interface().value(), std::nullopt);

    ASSERT_TRUE(ip({"link", "add", "qa0", "type", "veth", "peer", "name", "qa1"}));
    ASSERT_TRUE(ip({"link", "set", "qa0", "up"}));
    ASSERT_TRUE(ip({"link", "set", "qa1", "up"}));
    ASSERT_TRUE(ip({"addr", "add", "192.0.2.9/24", "dev", "qa0"}));
    ASSERT_TRUE(ip({"route", "add", "default", "via", "192.0.2.1", "dev", "qa0", "metric", "50"}));
    EXPECT_EQ(viaNetlink(), named("qa0"));
    EXPECT_EQ(viaProc(), named("qa0"));
    const RouteTableLinux table;
    EXPECT_EQ(table.interfaceName(named("qa0").index), "qa0");

    // A second default route with a lower metric wins while its link is up.
    ASSERT_TRUE(ip({"link", "add", "qb0", "type", "veth", "peer", "name", "qb1"}));
    ASSERT_TRUE(ip({"link", "set", "qb0", "up"}));
    ASSERT_TRUE(ip({"link", "set", "qb1", "up"}));
    ASSERT_TRUE(ip({"addr", "add", "198.51.100.9/24", "dev", "qb0"}));
    ASSERT_TRUE(ip({"route", "add", "default", "via", "198.51.100.1", "dev", "qb0", "metric", "10"}));
    EXPECT_EQ(viaNetlink(), named("qb0"));
    EXPECT_EQ(viaProc(), named("qb0"));

    // Its peer goes down, so qb0 loses its carrier: the kernel marks the route's link down and
    // the traffic goes through qa0. /proc/net/route does not show that mark.
    ASSERT_TRUE(ip({"link", "set", "qb1", "down"}));
    EXPECT_EQ(viaNetlinkOnceItIs(named("qa0")), named("qa0"));
    EXPECT_EQ(table.defaultIPv4Interface().value(), named("qa0"));

    // The interface goes, and its routes with it.
    const unsigned gone = named("qa0").index;
    ASSERT_TRUE(ip({"link", "del", "qa0"}));
    EXPECT_EQ(table.interfaceName(gone), std::nullopt);
    EXPECT_EQ(viaNetlink(), named("qb0"));
    ASSERT_TRUE(ip({"link", "del", "qb0"}));
    EXPECT_EQ(viaNetlink(), std::nullopt);
    EXPECT_EQ(viaProc(), std::nullopt);
}

}  // namespace
}  // namespace quibnet
