#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string_view>

#include "platform/Dialer.h"
#include "platform/Result.h"
#include "platform/linux/NmDialer.h"
#include "platform/linux/PppDialer.h"

namespace quibnet {

enum class DialerBackend { NetworkManager, Pppd };

// The values of the backend setting.
inline constexpr std::string_view kDialerBackendAuto = "auto";
inline constexpr std::string_view kDialerBackendNetworkManager = "networkmanager";
inline constexpr std::string_view kDialerBackendPppd = "pppd";

struct DialerFactoryOptions {
    NmDialerOptions networkManager;
    PppDialerOptions pppd;
    // "auto" asks the system bus whether NetworkManager owns its name, bounded by this, so that
    // start-up never hangs on a bus that does not answer.
    std::chrono::milliseconds probeTimeout{500};
};

// The backend a setting names. "auto" (and an empty value) takes NetworkManager when it is on the
// system bus, else pppd when it is installed; the two questions are asked only when needed, in
// that order. Names compare without regard to case or surrounding blanks.
Result<DialerBackend> chooseDialerBackend(std::string_view setting, const std::function<bool()>& networkManagerOnBus,
                                          const std::function<bool()>& pppdInstalled);

// The dial-up layer for a value of the backend setting, asking the real machine for "auto".
Result<std::unique_ptr<Dialer>> createDialer(std::string_view setting, DialerFactoryOptions options = {});

}  // namespace quibnet
