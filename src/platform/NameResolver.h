#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/IpAddress.h"
#include "platform/Result.h"

namespace quibnet {

// The system's resolver as the network tools use it (hosts file, DNS, ...). Both calls block for
// as long as the resolver does, so the tools make them on their workers.
class NameResolver {
public:
    virtual ~NameResolver() = default;

    // The addresses of a host name or numeric address, in the resolver's order (a numeric
    // address gives itself). An error (its text the resolver's own) when the name does not resolve.
    virtual Result<std::vector<IpAddress>> resolve(const std::string& host) const = 0;
    // The name of an address, a name being required: nullopt when the resolver knows none.
    virtual std::optional<std::string> reverse(const IpAddress& address) const = 0;
};

}  // namespace quibnet
