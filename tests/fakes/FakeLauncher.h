#pragma once

#include <filesystem>
#include <vector>

#include "platform/SystemInfo.h"

namespace quibnet::test {

// Records the programs the engine starts; fails every start when `fails` is set.
class FakeLauncher : public ProgramLauncher {
public:
    std::vector<std::filesystem::path> launched;
    bool fails = false;

    Result<void> launchDetached(const std::filesystem::path& program) override {
        launched.push_back(program);
        if (fails) {
            return Error{"No such file or directory", 2};
        }
        return {};
    }
};

}  // namespace quibnet::test
