#pragma once

#include "platform/NameResolver.h"

namespace quibnet {

// The system's resolver: getaddrinfo for names (both families, the resolver's order, duplicates
// left out), getnameinfo with NI_NAMEREQD for reverse look-ups.
class NameResolverLinux final : public NameResolver {
public:
    Result<std::vector<IpAddress>> resolve(const std::string& host) const override;
    std::optional<std::string> reverse(const IpAddress& address) const override;
};

}  // namespace quibnet
