#pragma once

#include <cerrno>
#include <map>
#include <optional>
#include <vector>

#include "platform/InterfaceCounters.h"

namespace quibnet::test {

// Interface counters the test sets before each read; nullopt makes the read fail. An interface
// given its own counters in byIndex reads those instead.
class FakeInterfaceCounters final : public InterfaceCounters {
public:
    std::optional<ByteCounters> next;
    std::map<unsigned, ByteCounters> byIndex;
    std::vector<unsigned> indexesRead;

    Result<ByteCounters> read(unsigned ifIndex) override {
        indexesRead.push_back(ifIndex);
        if (const auto it = byIndex.find(ifIndex); it != byIndex.end()) {
            return it->second;
        }
        if (!next) {
            return Error{"No such device", ENODEV};
        }
        return *next;
    }
};

}  // namespace quibnet::test
