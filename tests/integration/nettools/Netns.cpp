/*
 * Builds a row of Linux network namespaces (a client, some routers, a target) joined by veth
 * pairs, so that tests meet a route whose hops are known in advance. The work is done by running
 * ip, sysctl and nft as child processes, which needs root. The NetnsChain constructor settles the
 * names first, and build then makes namespaces, links, routes, the hop list and a hosts file in
 * that order; a step that stops it leaves its reason in problem_. The destructor deletes by the
 * same names, and Enter moves one thread into a namespace for as long as it lives.
 */
#include "nettools/Netns.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "common/Process.h"
#include "fakes/TestSupport.h"

namespace quibnet::test {
namespace {

using namespace std::chrono_literals;

// Searches fixed folders instead of PATH, since an environment may lack the sbin folders where
// such tools often live. Empty when none has an executable of that name.
std::string which(const std::string& program) {
    for (const char* dir : {"/usr/sbin", "/usr/bin", "/sbin", "/bin"}) {
        const std::filesystem::path candidate = std::filesystem::path(dir) / program;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return {};
}

}  // namespace

// A name without a slash is looked up with which(); anything else is taken as a path. Output is
// read only after the wait, and -1 stands for a program that gave no exit status within 120
// seconds.
int runProgram(const std::vector<std::string>& argv, std::string* out) {
    Process::Options options;
    options.argv = argv;
    if (!options.argv.empty() && options.argv[0].find('/') == std::string::npos) {
        options.argv[0] = which(options.argv[0]);
    }
    // Declared before the process, so the folder outlives the program that writes into it.
    const TempDir scratch;
    const std::filesystem::path outFile = scratch.path() / "out";
    options.outFile = outFile;
    options.errFile = scratch.path() / "err";
    Process process(options);
    const std::optional<int> status = process.wait(120s);
    if (out != nullptr) {
        std::ifstream in(outFile);
        std::ostringstream text;
        text << in.rdbuf();
        *out = text.str();
    }
    return status.value_or(-1);
}

// Returns the reason the tests cannot run here, or nullopt when they can. build() asks this before
// it changes anything.
std::optional<std::string> netnsUnavailable() {
    if (::geteuid() != 0) {
        return "needs root: the test makes network namespaces";
    }
    if (which("ip").empty()) {
        return "no ip (iproute2)";
    }
    if (which("nft").empty()) {
        return "no nft (nftables)";
    }
    return std::nullopt;
}

// names_ runs from the client at index 0 over the routers to the target at routers + 1. With
// prefix "q", two routers and pid 41 it holds q41c, q41r1, q41r2 and q41t. The pid keeps test
// processes running at the same time apart.
NetnsChain::NetnsChain(std::string prefix, int routers, int subnet) {
    const std::string base = prefix + std::to_string(::getpid());
    names_.push_back(base + "c");
    for (int k = 1; k <= routers; ++k) {
        names_.push_back(base + "r" + std::to_string(k));
    }
    names_.push_back(base + "t");
    if (!build(routers, subnet)) {
        // build() usually gives the exact reason itself, and this text must not overwrite it.
        if (!problem_) {
            problem_ = "cannot build the namespaces";
        }
    }
}

NetnsChain::~NetnsChain() {
    // Runs over all names, including ones a failed build never made; the exit status is ignored
    // for that reason. Deleting a namespace also removes the veth ends in it.
    for (const std::string& name : names_) {
        runProgram({"ip", "netns", "del", name});
    }
    std::error_code ec;
    if (!hostsDir_.empty()) {
        std::filesystem::remove_all(hostsDir_, ec);
    }
}

int NetnsChain::exec(const std::string& ns, const std::vector<std::string>& argv, std::string* out) const {
    // ip netns exec also mounts the files of /etc/netns/<ns> over those in /etc, which is how the
    // client sees the hosts file written by build().
    std::vector<std::string> full = {"ip", "netns", "exec", ns};
    full.insert(full.end(), argv.begin(), argv.end());
    return runProgram(full, out);
}

bool NetnsChain::setPingGroupRange(const std::string& ns, const std::string& range) const {
    return exec(ns, {"sysctl", "-q", "-w", "net.ipv4.ping_group_range=" + range}) == 0;
}

// router counts from 1, matching names_, where 0 is the client; at() throws beyond the end. The
// output hook sees only packets the router makes itself, so forwarded probes still pass while its
// time-exceeded answers vanish.
bool NetnsChain::dropIcmpErrorsOf(int router) const {
    const std::string& ns = names_.at(static_cast<std::size_t>(router));
    return exec(ns, {"nft",
                     "add table inet quibnet_test; "
                     "add chain inet quibnet_test out { type filter hook output priority 0; }; "
                     "add rule inet quibnet_test out icmp type time-exceeded drop; "
                     "add rule inet quibnet_test out icmpv6 type time-exceeded drop"}) == 0;
}

bool NetnsChain::build(int routers, int subnet) {
    if (auto why = netnsUnavailable()) {
        problem_ = why;
        return false;
    }
    // Gives the middle of an IPv4 address: with subnet 9, link(2) is "9.2", used as 10.9.2.x.
    const auto link = [subnet](int k) { return std::to_string(subnet) + "." + std::to_string(k); };
    for (const std::string& name : names_) {
        runProgram({"ip", "netns", "del", name});  // a leftover of a killed run
        if (runProgram({"ip", "netns", "add", name}) != 0) {
            problem_ = "ip netns add " + name + " failed";
            return false;
        }
        exec(name, {"ip", "link", "set", "lo", "up"});
        // Lets every group open ICMP datagram sockets in this namespace.
        exec(name, {"sysctl", "-q", "-w", "net.ipv4.ping_group_range=0 2147483647"});
        // Without duplicate address detection an IPv6 address is usable at once instead of staying
        // tentative for a while. "default" covers the interfaces made later.
        exec(name, {"sysctl", "-q", "-w", "net.ipv6.conf.all.accept_dad=0"});
        exec(name, {"sysctl", "-q", "-w", "net.ipv6.conf.default.accept_dad=0"});
        // A router sends a burst of 6 ICMP errors to one destination, then one a second: the
        // tests trace the same routers many times in a row, which no user does.
        exec(name, {"sysctl", "-q", "-w", "net.ipv4.icmp_ratelimit=0"});
        exec(name, {"sysctl", "-q", "-w", "net.ipv6.icmp.ratelimit=0"});
    }
    const int links = routers + 1;
    // Link k joins namespace k-1 (address .1) and namespace k (address .2): 10.S.k.0/24.
    for (int k = 1; k <= links; ++k) {
        const std::string& left = names_[static_cast<std::size_t>(k - 1)];
        const std::string& right = names_[static_cast<std::size_t>(k)];
        // Linux allows 15 characters for an interface name. The pid is cut to five digits, so
        // "qa", the digits and "x" take at most 8 and leave room for the link number.
        const std::string a = "qa" + std::to_string(::getpid() % 100000) + "x" + std::to_string(k);
        const std::string b = "qb" + std::to_string(::getpid() % 100000) + "x" + std::to_string(k);
        // Both ends are created directly inside their namespaces, so no interface shows up in the
        // machine's own network.
        if (runProgram({"ip", "link", "add", a, "netns", left, "type", "veth", "peer", "name", b, "netns", right}) !=
            0) {
            problem_ = "cannot make veth " + a;
            return false;
        }
        const std::string v4 = "10." + link(k);
        const std::string v6 = "fd00:" + std::to_string(subnet) + ":" + std::to_string(k) + "::";
        exec(left, {"ip", "addr", "add", v4 + ".1/24", "dev", a});
        exec(right, {"ip", "addr", "add", v4 + ".2/24", "dev", b});
        exec(left, {"ip", "-6", "addr", "add", v6 + "1/64", "dev", a, "nodad"});
        exec(right, {"ip", "-6", "addr", "add", v6 + "2/64", "dev", b, "nodad"});
        exec(left, {"ip", "link", "set", a, "up"});
        exec(right, {"ip", "link", "set", b, "up"});
    }
    // Routes: everything left of namespace i goes through link i (.1), everything right of it
    // through link i+1 (.2).
    for (int i = 0; i <= links; ++i) {
        const std::string& ns = names_[static_cast<std::size_t>(i)];
        // Only the routers forward; the client and the target are end points.
        if (i > 0 && i < links) {
            exec(ns, {"sysctl", "-q", "-w", "net.ipv4.ip_forward=1"});
            exec(ns, {"sysctl", "-q", "-w", "net.ipv6.conf.all.forwarding=1"});
        }
        for (int k = 1; k <= links; ++k) {
            if (k == i || k == i + 1) {
                continue;  // directly connected
            }
            // With two routers there are three links. From namespace 1 link 3 lies to the right,
            // so it goes via link 2 to 10.S.2.2; from namespace 3 link 1 lies to the left, via
            // link 3 to 10.S.3.1. Both gateways belong to namespace 2.
            const bool leftward = k <= i;
            const int via = leftward ? i : i + 1;
            const std::string gw4 = "10." + link(via) + (leftward ? ".1" : ".2");
            const std::string gw6 =
                "fd00:" + std::to_string(subnet) + ":" + std::to_string(via) + "::" + (leftward ? "1" : "2");
            exec(ns, {"ip", "route", "add", "10." + link(k) + ".0/24", "via", gw4});
            exec(ns, {"ip", "-6", "route", "add", "fd00:" + std::to_string(subnet) + ":" + std::to_string(k) + "::/64",
                      "via", gw6});
        }
    }
    // The hops as the client sees them: the near side of each router, then the target.
    for (int k = 1; k <= links; ++k) {
        Hop hop;
        const bool last = k == links;
        hop.v4 = "10." + link(k) + ".2";
        hop.v6 = "fd00:" + std::to_string(subnet) + ":" + std::to_string(k) + "::2";
        hop.name = last ? "target.quibnet.test" : "router" + std::to_string(k) + ".quibnet.test";
        hops_.push_back(hop);
    }
    // A router answers from the address of the link the probe came in on: its near side.
    hostsDir_ = std::filesystem::path("/etc/netns") / client();
    std::filesystem::create_directories(hostsDir_);
    std::ofstream hosts(hostsDir_ / "hosts");
    hosts << "127.0.0.1 localhost\n::1 localhost\n";
    for (const Hop& hop : hops_) {
        // IPv6 names apart: "router1.quibnet.test" is IPv4 only, "router1-6.quibnet.test" IPv6 only.
        const std::string name6 = hop.name.substr(0, hop.name.find('.')) + "-6" + hop.name.substr(hop.name.find('.'));
        hosts << hop.v4 << ' ' << hop.name << '\n' << hop.v6 << ' ' << name6 << '\n';
    }
    // Closed before returning, so the whole text is in the file when a program started by exec()
    // reads it.
    hosts.close();
    return true;
}

// setns moves only the calling thread, so the way home is taken from thread-self. If home cannot
// be opened, the thread is not moved at all, as it could not return.
NetnsChain::Enter::Enter(const std::string& ns) {
    home_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const int target = ::open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
    ok_ = home_ >= 0 && target >= 0 && ::setns(target, CLONE_NEWNET) == 0;
    if (target >= 0) {
        ::close(target);
    }
}

// Has to run on the thread that made the object, since it sends the calling thread back.
NetnsChain::Enter::~Enter() {
    if (home_ >= 0) {
        (void)::setns(home_, CLONE_NEWNET);
        ::close(home_);
    }
}

}  // namespace quibnet::test
