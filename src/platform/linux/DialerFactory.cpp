/*
 * Turns the text of the backend setting into a ready Dialer. createDialer passes two machine
 * probes as callbacks to chooseDialerBackend, which makes the choice without touching the system
 * itself, and then builds the matching dialer from its part of the options. A backend named
 * outright skips both probes, so its absence from the machine goes unnoticed here.
 */
#include "platform/linux/DialerFactory.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <string>

#include <unistd.h>

#include "platform/linux/SystemInfoLinux.h"

namespace quibnet {
namespace {

bool sameName(std::string_view a, std::string_view b) {
    // The size check must come first: std::equal reads as many characters from b as a holds. The
    // casts matter because std::tolower is undefined for negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    // For " pppd " first is 1 and the last non-blank is 4, giving length 4.
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

bool networkManagerOnBus(std::chrono::milliseconds timeout) {
    SystemInfoSources sources;
    sources.busTimeout = timeout;
    return SystemInfoLinux(sources).networkManagerOnSystemBus();
}

bool pppdInstalled(const PppDialerOptions& options) {
    // A configured path decides alone: if it is not executable the answer is false, and
    // pppdSearchPath is not tried.
    if (!options.pppdPath.empty()) {
        return ::access(options.pppdPath.c_str(), X_OK) == 0;
    }
    SystemInfoSources sources;
    sources.querySystemBus = false;
    sources.pppdSearchPath = options.pppdSearchPath;
    return SystemInfoLinux(sources).pppdInstalled();
}

}  // namespace

Result<DialerBackend> chooseDialerBackend(std::string_view setting, const std::function<bool()>& networkManagerOnBus,
                                          const std::function<bool()>& pppdInstalled) {
    const std::string_view name = trimmed(setting);
    if (sameName(name, kDialerBackendNetworkManager)) {
        return DialerBackend::NetworkManager;
    }
    if (sameName(name, kDialerBackendPppd)) {
        return DialerBackend::Pppd;
    }
    // A misspelled name is an error and does not fall back to auto.
    if (!name.empty() && !sameName(name, kDialerBackendAuto)) {
        return Error{"Unknown dial-up service \"" + std::string(name) + "\": the choices are " +
                         std::string(kDialerBackendAuto) + ", " + std::string(kDialerBackendNetworkManager) + " and " +
                         std::string(kDialerBackendPppd),
                     EINVAL};
    }
    if (networkManagerOnBus()) {
        return DialerBackend::NetworkManager;
    }
    if (pppdInstalled()) {
        return DialerBackend::Pppd;
    }
    return Error{"No dial-up service: NetworkManager is not on the system bus and pppd is not installed", ENOENT};
}

Result<std::unique_ptr<Dialer>> createDialer(std::string_view setting, DialerFactoryOptions options) {
    // The probes borrow options by reference and run only inside this call, before either part is
    // moved out below.
    auto backend = chooseDialerBackend(
        setting, [&] { return networkManagerOnBus(options.probeTimeout); },
        [&] { return pppdInstalled(options.pppd); });
    if (!backend) {
        return backend.error();
    }
    std::unique_ptr<Dialer> dialer;
    if (*backend == DialerBackend::NetworkManager) {
        dialer = std::make_unique<NmDialer>(std::move(options.networkManager));
    } else {
        dialer = std::make_unique<PppDialer>(std::move(options.pppd));
    }
    return dialer;
}

}  // namespace quibnet
