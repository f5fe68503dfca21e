#pragma once

#include <cerrno>
#include <optional>
#include <vector>

#include "platform/InterfaceCounters.h"

namespace quibnet::test {

// Interface counters the test sets before each read; nullopt makes the read fail.
class FakeInterfaceCounters final : public InterfaceCounters {
public:
    std::optional<ByteCounters> next;
    std::vector<unsigned> indexesRead;

    Result<ByteCounters> read(unsigned ifIndex) override {
        indexesRead.push_back(ifIndex);
        if (!next) {
            return Error{"No such device", ENODEV};
        }
        return *next;
    }
};

}  // namespace quibnet::test
