#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/Process.h"

namespace quibnet::test {

// Debian's python modules of the test servers (aiosmtpd, pyftpdlib, ...) load only in this one.
inline constexpr const char* kPeerPython = "/usr/bin/python3";

// A test's own server on 127.0.0.1, written in python: started with args, waited for (at most
// startLimit) until port() tells where it listens or it ends on its own, and ended when the
// object goes, also when the test fails half-way: SIGTERM, then SIGKILL if it lingers.
class PythonPeer {
public:
    // Where the server listens once it does, or nullopt while it does not yet.
    using PortProbe = std::function<std::optional<std::uint16_t>()>;

    PythonPeer(std::vector<std::string> args, const std::filesystem::path& errFile, const PortProbe& probe,
               std::chrono::seconds startLimit, std::map<std::string, std::optional<std::string>> env = {});
    ~PythonPeer();
    PythonPeer(const PythonPeer&) = delete;
    PythonPeer& operator=(const PythonPeer&) = delete;

    // 0 when the server did not start listening in time (its standard error says why).
    std::uint16_t port() const { return port_; }

private:
    Process process_;
    std::uint16_t port_ = 0;
};

// A port of 127.0.0.1 on which nothing listens: bound, then closed again.
std::uint16_t closedPort();

// The port a server wrote into file, once it has.
std::optional<std::uint16_t> portWrittenTo(const std::filesystem::path& file);

// Runs the python interpreter with args, its standard output to outFile, for at most limit;
// that output, or "" when it could not run or did not end in time.
std::string pythonOutput(std::vector<std::string> args, const std::filesystem::path& outFile,
                         std::chrono::seconds limit);

}  // namespace quibnet::test
