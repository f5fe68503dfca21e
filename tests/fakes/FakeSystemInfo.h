#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/SystemInfo.h"

namespace quibnet::test {

// A machine described by the test: its platform line, its adapters (or a failing query) and
// whether a dial-up service is installed.
class FakeSystemInfo : public SystemInfo {
public:
    std::string platform = "Linux 6.1.0-test #1 SMP Debian 6.1.0 Debian GNU/Linux 12 (bookworm)";
    std::vector<AdapterInfo> adapterList;
    bool adapterQueryFails = false;
    bool dialUp = true;

    std::string platformLine() const override { return platform; }
    Result<std::vector<AdapterInfo>> adapters() const override {
        if (adapterQueryFails) {
            return Error{"adapter query failed", 5};
        }
        return adapterList;
    }
    bool dialUpServiceAvailable() const override { return dialUp; }
};

}  // namespace quibnet::test
