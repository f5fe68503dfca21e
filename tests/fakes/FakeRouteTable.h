#pragma once

#include <cerrno>
#include <map>
#include <optional>
#include <string>

#include "platform/RouteTable.h"

namespace quibnet::test {

// A routing table the test sets: the default route's interface (or none, or a table that cannot
// be read) and the interfaces that exist, by index.
class FakeRouteTable final : public RouteTable {
public:
    std::optional<NetInterface> defaultRoute;
    bool fails = false;
    std::map<unsigned, std::string> interfaces;
    mutable int queries = 0;

    Result<std::optional<NetInterface>> defaultIPv4Interface() const override {
        ++queries;
        if (fails) {
            return Error{"Permission denied", EACCES};
        }
        return defaultRoute;
    }
    std::optional<std::string> interfaceName(unsigned index) const override {
        const auto it = interfaces.find(index);
        return it == interfaces.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
};

}  // namespace quibnet::test
