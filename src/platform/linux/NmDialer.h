#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/Dialer.h"
#include "platform/linux/SdBus.h"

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

    // The backend's state; named here only so that the helpers of the .cpp can reach it.
    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// The pure parts of the backend, public for tests.
namespace nm {

// Dial error codes. NetworkManager's reasons keep their own numbers inside a range of ours so an
// event line's code says where it came from (the pppd backend's codes stay below 2000):
//   2000..2099  2000 + the reason of the active connection's state change
//               (NMActiveConnectionStateReason)
//   2100..2399  2100 + the reason of the device's state change (NMDeviceStateReason), used when
//               the active connection only says that its device went away
//   2900..2999  this backend's own failures, below
inline constexpr int kActiveReasonBase = 2000;
inline constexpr int kDeviceReasonBase = 2100;
inline constexpr int kDeviceReasonEnd = 2400;

inline constexpr int kEntryNotFound = 2901;          // no saved profile has this id
inline constexpr int kActivationRefused = 2902;      // ActivateConnection answered an error
inline constexpr int kDialTimedOut = 2903;           // neither activated nor failed in time
inline constexpr int kDialStopped = 2904;            // the stop request ended the wait
inline constexpr int kBusUnavailable = 2905;         // the system bus or NetworkManager did not answer
inline constexpr int kPasswordRefused = 2906;        // the password given was asked for again
inline constexpr int kPasswordKeptByProfile = 2907;  // the profile keeps its password, and has none

// NetworkManager's numbers that the backend acts on.
inline constexpr std::uint32_t kActiveStateActivated = 2;
inline constexpr std::uint32_t kActiveStateDeactivating = 3;
inline constexpr std::uint32_t kActiveStateDeactivated = 4;
inline constexpr std::uint32_t kActiveReasonUnknown = 0;
inline constexpr std::uint32_t kActiveReasonNone = 1;
inline constexpr std::uint32_t kActiveReasonDeviceDisconnected = 3;
inline constexpr std::uint32_t kActiveReasonNoSecrets = 9;
inline constexpr std::uint32_t kDeviceReasonNone = 0;
inline constexpr std::uint32_t kDeviceReasonUnknown = 1;
inline constexpr std::uint32_t kDeviceReasonNoSecrets = 7;
// Secret flags of a profile's password, and the agent's request flag "the last ones were wrong".
inline constexpr std::uint32_t kSecretFlagAgentOwned = 0x1;
inline constexpr std::uint32_t kSecretFlagNotSaved = 0x2;
inline constexpr std::uint32_t kSecretFlagNotRequired = 0x4;
inline constexpr std::uint32_t kGetSecretsRequestNew = 0x2;

// The English text of a code of ours; "Unknown reason (N)" for a NetworkManager reason N that has
// no text here; empty for a code outside our ranges (and for 0).
std::string errorTextOf(int code, std::chrono::milliseconds dialTimeout);

// The code of a failed activation from what was seen of it.
int failureCode(std::optional<std::uint32_t> activeReason, std::optional<std::uint32_t> deviceReason);

// A value of a settings or properties dictionary, as the bus readers give them.
using Value = sdbus::Value;
using Dictionary = sdbus::Dictionary;
// A connection's settings: setting name ("connection", "pppoe", ...) to its keys.
using ConnectionSettings = sdbus::Dictionaries;

const std::string* stringOf(const Dictionary& dictionary, std::string_view key);
std::optional<std::uint32_t> numberOf(const Dictionary& dictionary, std::string_view key);

// What the secret agent does with one GetSecrets request.
enum class SecretsDecision {
    Answer,         // give the password
    NotOurs,        // another connection or setting, or nothing to give: "no secrets", let others answer
    KeptByProfile,  // the profile's password is system-owned: never given by an agent
    Refused,        // asked again for new secrets after ours: the password was wrong
};

// The settings that carry a dial-up password: PPPoE, mobile broadband and VPN.
bool carriesPassword(std::string_view settingName);

// requestFlags: GetSecrets' flags; answeredBefore: this dial has given the password already.
SecretsDecision decideSecrets(const ConnectionSettings& connection, std::string_view settingName,
                              std::uint32_t requestFlags, bool answeredBefore, bool havePassword);

}  // namespace nm
}  // namespace quibnet
