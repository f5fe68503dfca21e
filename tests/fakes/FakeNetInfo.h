#pragma once

#include <string>
#include <vector>

#include "platform/NetInfo.h"

namespace quibnet::test {

// The local addresses a test chooses, in the order given, or a failing query.
class FakeNetInfo final : public NetInfo {
public:
    std::vector<std::string> addresses;
    bool queryFails = false;
    mutable int queries = 0;

    Result<std::vector<std::string>> localIPv4Addresses() const override {
        ++queries;
        if (queryFails) {
            return Error{"Cannot assign requested address", 99};
        }
        return addresses;
    }
};

}  // namespace quibnet::test
