#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/SystemInfo.h"

namespace quibnet {

// Where the Linux system facts are read from. The defaults are the real system; tests point
// them at fixture trees in the real formats.
struct SystemInfoSources {
    // os-release files, the first that exists wins (os-release(5)).
    std::vector<std::filesystem::path> osReleaseFiles{"/etc/os-release", "/usr/lib/os-release"};
    // Per-interface attributes: ROOT/IF/speed, ROOT/IF/mtu, ROOT/IF/device/driver.
    std::filesystem::path sysClassNet{"/sys/class/net"};
    // Folders searched for an executable pppd.
    std::vector<std::filesystem::path> pppdSearchPath{"/usr/sbin", "/sbin", "/usr/bin"};
    // The system bus is asked whether NetworkManager owns its name; off in tests without a bus.
    bool querySystemBus = true;
    // Bounds the whole bus question (connection, authentication, call) so start-up never hangs
    // on a bus that does not answer.
    std::chrono::milliseconds busTimeout{500};
    // The interfaces as (kernel index, name), in the kernel's order. Empty: if_nameindex().
    std::function<Result<std::vector<std::pair<unsigned, std::string>>>()> listInterfaces;
};

class SystemInfoLinux : public SystemInfo {
public:
    explicit SystemInfoLinux(SystemInfoSources sources = {});

    std::string platformLine() const override;
    Result<std::vector<AdapterInfo>> adapters() const override;
    bool dialUpServiceAvailable() const override;

    // Parts, public for tests.
    bool networkManagerOnSystemBus() const;
    bool pppdInstalled() const;

private:
    SystemInfoSources sources_;
};

// PRETTY_NAME of an os-release text (shell-like quoting and backslash escapes undone);
// nullopt when the text has none.
std::optional<std::string> prettyNameOf(std::string_view osReleaseText);

// "sysname release version PRETTY_NAME", the kernel's words first.
std::string formatPlatformLine(std::string_view sysname, std::string_view release, std::string_view version,
                               std::string_view prettyName);

// The interfaces of the running system as (index, name), sorted by index.
Result<std::vector<std::pair<unsigned, std::string>>> systemInterfaces();

// Starts programs with posix_spawn, detached: see ProgramLauncherLinux.cpp for how no zombie
// is left behind.
class ProgramLauncherLinux : public ProgramLauncher {
public:
    Result<void> launchDetached(const std::filesystem::path& program) override;
    Result<void> launchDetachedWith(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                    const std::vector<EnvironmentVariable>& environment) override;
};

}  // namespace quibnet
