#pragma once

// The parts of the NetworkManager backend that need no bus: its error codes and their texts,
// the mapping of NetworkManager's state-change reasons to those codes, the reading of a
// profile's settings and the secret agent's decision on a GetSecrets request. Public for tests.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/linux/SdBus.h"

namespace quibnet {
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
// The keys of a profile's settings that carry its password and how it is kept.
inline constexpr std::string_view kPasswordKey = "password";
inline constexpr std::string_view kPasswordFlagsKey = "password-flags";
inline constexpr std::string_view kVpnSetting = "vpn";
inline constexpr std::string_view kVpnDataKey = "data";
inline constexpr std::string_view kVpnSecretsKey = "secrets";

// Device states after which a device's reason explains a failed activation.
inline constexpr std::uint32_t kDeviceStateUnavailable = 20;
inline constexpr std::uint32_t kDeviceStateDisconnected = 30;
inline constexpr std::uint32_t kDeviceStateDeactivating = 110;
inline constexpr std::uint32_t kDeviceStateFailed = 120;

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
