#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/RouteTable.h"

namespace quibnet {

// One IPv4 default route as the table gives it.
struct DefaultRouteCandidate {
    unsigned ifIndex = 0;
    std::uint32_t metric = 0;
    bool linkDown = false;  // the kernel marks its next hop down (no carrier) or dead
    friend bool operator==(const DefaultRouteCandidate&, const DefaultRouteCandidate&) = default;
};

// The default route of a netlink RTM_GETROUTE dump of the IPv4 table, fed one datagram at a
// time as the kernel sends them: the main table's unicast 0.0.0.0/0 routes, a route whose link
// is up before one whose link is down, then the lowest metric (the first one of equal rank).
// Reads every field with memcpy: nothing in a datagram is taken as aligned.
class DefaultRouteScan {
public:
    enum class Step { More, Done, Failed };

    explicit DefaultRouteScan(std::uint32_t sequence) : sequence_(sequence) {}

    // Messages of another sequence number are passed over. Failed: the dump held an error (its
    // errno in error()) or a message that does not fit its datagram.
    Step feed(std::span<const std::uint8_t> datagram);
    const std::optional<DefaultRouteCandidate>& best() const { return best_; }
    int error() const { return error_; }

private:
    void route(std::span<const std::uint8_t> message);

    std::uint32_t sequence_;
    std::optional<DefaultRouteCandidate> best_;
    int error_ = 0;
};

// The interface name of the default route with the lowest metric in the text of
// /proc/net/route (the main table only), nullopt when it has none. A line whose first field is
// not a safe interface name (isValidInterfaceName) is passed over.
std::optional<std::string> defaultRouteOfProcNetRoute(std::string_view text);

struct RouteTableOptions {
    // Asks the kernel over netlink first; /proc/net/route when that socket cannot be had.
    bool useNetlink = true;
    std::filesystem::path procNetRoute = "/proc/net/route";
    // Empty: if_indextoname and if_nametoindex.
    std::function<std::optional<std::string>(unsigned index)> nameOfIndex{};
    std::function<unsigned(const std::string& name)> indexOfName{};
};

// The routing table the Linux way: a netlink dump of the IPv4 routes (one request and its
// answer, a few kilobytes), or /proc/net/route as a fallback.
class RouteTableLinux final : public RouteTable {
public:
    explicit RouteTableLinux(RouteTableOptions options = {});

    Result<std::optional<NetInterface>> defaultIPv4Interface() const override;
    std::optional<std::string> interfaceName(unsigned index) const override;

    // The two ways on their own, for tests.
    Result<std::optional<NetInterface>> fromNetlink() const;
    Result<std::optional<NetInterface>> fromProcNetRoute() const;

private:
    // answered: the kernel took the request and said something (then no fallback hides it).
    Result<std::optional<NetInterface>> askNetlink(bool& answered) const;
    unsigned indexOf(const std::string& name) const;

    RouteTableOptions options_;
};

}  // namespace quibnet
