#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/Result.h"

namespace quibnet {

// A network interface as the start-up log lists it.
struct AdapterInfo {
    std::string description;  // interface name and, where known, its driver / hardware
    unsigned index = 0;       // the kernel's interface index
    std::optional<std::uint64_t> speedBitsPerSecond;
    std::optional<unsigned> mtu;
    std::string name{};  // the kernel's interface name ("eth0")
};

// Facts about the machine the engine logs or branches on.
class SystemInfo {
public:
    virtual ~SystemInfo() = default;

    // Kernel name, release and version (uname) followed by the distribution's PRETTY_NAME.
    virtual std::string platformLine() const = 0;
    // The network adapters, in the system's interface order.
    virtual Result<std::vector<AdapterInfo>> adapters() const = 0;
    // Whether a dial-up service exists: NetworkManager on the system bus or pppd installed.
    virtual bool dialUpServiceAvailable() const = 0;
};

// NAME=VALUE for a started program.
struct EnvironmentVariable {
    std::string name;
    std::string value;
    bool operator==(const EnvironmentVariable&) const = default;
};

// Starts programs for the engine.
class ProgramLauncher {
public:
    virtual ~ProgramLauncher() = default;

    // Starts the program at path detached, in a new session, standard streams on /dev/null,
    // never through a shell (the path is the program; no argument splitting). Does not wait.
    virtual Result<void> launchDetached(const std::filesystem::path& program) = 0;
    // The same with these arguments after the program's own name (each one word, as given) and
    // these variables in its environment, replacing an inherited one of the same name.
    virtual Result<void> launchDetachedWith(const std::filesystem::path& program,
                                            const std::vector<std::string>& arguments,
                                            const std::vector<EnvironmentVariable>& environment) = 0;
};

}  // namespace quibnet
