#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Result.h"

namespace quibnet {

// What the network stack tells about this host's own interfaces.
class NetInfo {
public:
    virtual ~NetInfo() = default;

    // The IPv4 addresses of the interfaces that are up, dotted, in the system's interface order
    // (getifaddrs), loopback and private ones included: choosing among them is the caller's job.
    virtual Result<std::vector<std::string>> localIPv4Addresses() const = 0;
};

// The system's own network information.
std::unique_ptr<NetInfo> makeNetInfo();

// The host name of an IPv4 address from the system's resolver (hosts file, DNS, ...), a name
// being required: nullopt when the resolver knows none. Blocks for as long as the resolver does.
std::optional<std::string> lookUpHostName(const std::array<std::uint8_t, 4>& address);

}  // namespace quibnet
