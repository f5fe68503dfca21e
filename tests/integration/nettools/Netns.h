#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quibnet::test {

// Runs a program (argv[0] by path or name on PATH) to its end, bounded: its exit status, or -1.
// Its standard output lands in *out when given.
int runProgram(const std::vector<std::string>& argv, std::string* out = nullptr);

// Network namespaces made by a test and removed when the object goes, also when the test fails:
// a chain client - routers... - target joined by veth pairs, each router forwarding, every
// namespace open to ICMP datagram sockets for all groups (net.ipv4.ping_group_range), IPv4 and
// IPv6 (no duplicate address detection, so the addresses are usable at once). Names are given in
// /etc/netns/CLIENT/hosts, which `ip netns exec` shows the programs as /etc/hosts.
class NetnsChain {
public:
    struct Hop {
        std::string v4;  // the address the client sees for this hop (its side towards the client)
        std::string v6;
        std::string name;  // in the client's hosts file
    };

    // routers: how many routers between the client and the target. subnet: 10.SUBNET.k.0/24 and
    // fd00:SUBNET:k::/64 for link k.
    NetnsChain(std::string prefix, int routers, int subnet);
    ~NetnsChain();
    NetnsChain(const NetnsChain&) = delete;
    NetnsChain& operator=(const NetnsChain&) = delete;

    // Why the chain could not be made, or nothing when it is ready.
    const std::optional<std::string>& problem() const { return problem_; }
    const std::string& client() const { return names_.front(); }
    const std::string& target() const { return names_.back(); }
    const std::string& router(int k) const { return names_.at(static_cast<std::size_t>(k)); }  // 1-based
    // Hop k (1 to routers + 1) as the client sees it; the last one is the target. Its name maps to
    // its IPv4 address; the same with "-6" after the first label ("target-6.quibnet.test") to the
    // IPv6 one.
    const Hop& hop(int k) const { return hops_.at(static_cast<std::size_t>(k - 1)); }
    int hops() const { return static_cast<int>(hops_.size()); }

    // Runs a command inside a namespace (ip netns exec).
    int exec(const std::string& ns, const std::vector<std::string>& argv, std::string* out = nullptr) const;
    // Sets net.ipv4.ping_group_range in a namespace ("0 2147483647" opens it, "1 0" closes it).
    bool setPingGroupRange(const std::string& ns, const std::string& range) const;
    // The router's own ICMP errors (time exceeded) are dropped on their way out (nftables).
    bool dropIcmpErrorsOf(int router) const;
    // Moves the calling thread into a namespace, and back when the guard goes.
    class Enter {
    public:
        explicit Enter(const std::string& ns);
        ~Enter();
        Enter(const Enter&) = delete;
        Enter& operator=(const Enter&) = delete;
        bool ok() const { return ok_; }

    private:
        int home_ = -1;
        bool ok_ = false;
    };

private:
    bool build(int routers, int subnet);
    std::vector<std::string> names_;
    std::vector<Hop> hops_;
    std::optional<std::string> problem_;
    std::filesystem::path hostsDir_;
};

// Why namespace tests cannot run here (not root, no ip or nft), or nothing.
std::optional<std::string> netnsUnavailable();

}  // namespace quibnet::test
