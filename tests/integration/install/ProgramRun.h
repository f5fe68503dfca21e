#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/Process.h"
#include "fakes/TestSupport.h"

// A program of the install tests run to its end, its output and errors kept.
namespace quibnet::test {

struct ProgramRun {
    std::optional<int> status;  // nullopt: it did not end in time, or died by a signal
    std::string out;
    std::string err;
};

// Runs argv (argv[0] a path) with the given changes to the environment; scratch holds the output
// files, named after `name`.
inline ProgramRun runToEnd(const std::filesystem::path& scratch, const std::string& name, std::vector<std::string> argv,
                           std::map<std::string, std::optional<std::string>> env = {},
                           std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    Process::Options options;
    options.argv = std::move(argv);
    options.env = std::move(env);
    options.outFile = scratch / (name + ".out");
    options.errFile = scratch / (name + ".err");
    Process process(std::move(options));
    ProgramRun run;
    run.status = process.wait(limit);
    run.out = readFile(scratch / (name + ".out"));
    run.err = readFile(scratch / (name + ".err"));
    return run;
}

// The path of a tool on PATH, empty when there is none.
inline std::filesystem::path toolPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        std::error_code ec;
        const std::filesystem::path candidate = std::filesystem::path(dir) / name;
        if (!dir.empty() && std::filesystem::is_regular_file(candidate, ec)) {
            return candidate;
        }
    }
    return {};
}

}  // namespace quibnet::test
