#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/SystemInfo.h"

namespace quibnet::test {

// Records the programs the engine starts; fails every start when `fails` is set.
class FakeLauncher : public ProgramLauncher {
public:
    // One start with its arguments and the variables it was given.
    struct Launch {
        std::filesystem::path program;
        std::vector<std::string> arguments;
        std::vector<EnvironmentVariable> environment;
        bool operator==(const Launch&) const = default;
    };
    std::vector<std::filesystem::path> launched;
    std::vector<Launch> launches;  // every start, with or without arguments
    bool fails = false;

    Result<void> launchDetached(const std::filesystem::path& program) override {
        return launchDetachedWith(program, {}, {});
    }
    Result<void> launchDetachedWith(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                    const std::vector<EnvironmentVariable>& environment) override {
        launched.push_back(program);
        launches.push_back(Launch{program, arguments, environment});
        if (fails) {
            return Error{"No such file or directory", 2};
        }
        return {};
    }
};

}  // namespace quibnet::test
