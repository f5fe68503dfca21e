#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Dialer.h"
#include "platform/linux/NmRules.h"

namespace quibnet {

// What the NetworkManager backend reads and how long it waits. The defaults are the real system.
struct NmDialerOptions {
    // A dial waits this long for the activation to end (activated or failed); a PPPoE or modem
    // link normally settles within 10 to 30 s.
    std::chrono::milliseconds dialTimeout{90'000};
    // Bounds every single D-Bus call, the connection's authentication included.
    std::chrono::milliseconds callTimeout{5'000};
    // During a dial the activation's state is read again this often, in case a state signal is
    // lost (the signals carry the failure reason, the reads only the state).
    std::chrono::milliseconds statePollPeriod{500};
    // Interface counters: ROOT/IF/statistics/rx_bytes ..., ROOT/IF/speed.
    std::filesystem::path sysClassNet{"/sys/class/net"};
    // A monotonic tick in milliseconds for the time connected; empty: the steady clock.
    std::function<std::int64_t()> monotonicMs;
    // The name the secret agent registers under (unique per user for NetworkManager).
    std::string agentIdentifier{"org.quibnet.agent"};
};

// The dial-up layer over NetworkManager on the system bus (sd-bus; DBUS_SYSTEM_BUS_ADDRESS is
// honoured). Entries are the ids of the saved connection profiles; active connections are the
// manager's ActiveConnections, their handle a number of ours per active-connection object path
// (never reused: a path that NetworkManager hands out again gets a new handle); connected means
// the active connection's state is 2 (activated).
//
// Dial activates the profile and waits for activated or failed. The password reaches
// NetworkManager only through a secret agent that this object registers for the length of the
// dial and that answers NetworkManager alone, for the profile being dialled alone, and only when
// the profile's password is not kept by NetworkManager itself (password-flags "agent-owned" or
// "not saved"): secrets an agent gives for a system-owned password may be written into the
// profile, which must never happen. A profile that keeps its own password dials with it. The
// user name is not a secret in NetworkManager's profiles and cannot be given per activation:
// the profile's own user name is used.
//
// The interface of a connection (device name, counters) is its device's IpInterface (the ppp
// interface of a PPPoE or modem link) or, when that is empty, its Interface.
//
// Statistics: the counters of ROOT/IF/statistics mapped as LinkStatistics documents, minus the
// baseline that clearStatistics keeps per handle; bitsPerSecond from ROOT/IF/speed (Mb/s; 0 when
// the interface has none, as a ppp interface); the time connected counted from the moment this
// object first saw the connection activated (a link already up when the program started counts
// from then), 0 when it never saw it activated.
//
// Thread-safe: the supervisor dials on its worker while the engine thread reads statistics; a
// dial runs on a bus connection of its own, so it never holds up the other calls.
class NmDialer final : public Dialer {
public:
    explicit NmDialer(NmDialerOptions options = {});
    ~NmDialer() override;
    NmDialer(const NmDialer&) = delete;
    NmDialer& operator=(const NmDialer&) = delete;

    Result<std::vector<std::string>> entries() override;
    Result<std::vector<ActiveConnection>> activeConnections() override;
    ConnStatus status(ConnHandle handle) override;
    int dial(const std::string& entry, const std::string& user, const std::string& password, ConnHandle& handle,
             std::stop_token stop) override;
    Result<void> hangUp(ConnHandle handle) override;
    std::string errorText(int code) override;
    Result<Projection> projection(ConnHandle handle) override;
    Result<LinkStatistics> statistics(ConnHandle handle) override;
    Result<void> clearStatistics(ConnHandle handle) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
}  // namespace quibnet
