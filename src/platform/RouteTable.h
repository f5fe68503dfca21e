#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/Result.h"

namespace quibnet {

// A network interface of this host: its kernel index and its name.
struct NetInterface {
    unsigned index = 0;
    std::string name;
    friend bool operator==(const NetInterface&, const NetInterface&) = default;
};

// What the routing table says about where this host's traffic goes.
class RouteTable {
public:
    virtual ~RouteTable() = default;

    // The interface of the IPv4 default route: among the main table's 0.0.0.0/0 routes, one whose
    // link is up before one whose link is down, then the lowest metric. nullopt when there is no
    // default route; an error when the table cannot be read.
    virtual Result<std::optional<NetInterface>> defaultIPv4Interface() const = 0;
    // The name of the interface that has this index now; nullopt when none has it (0 never does).
    virtual std::optional<std::string> interfaceName(unsigned index) const = 0;
};

// The system's own table.
std::unique_ptr<RouteTable> makeRouteTable();

}  // namespace quibnet
