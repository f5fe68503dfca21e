#pragma once

// NetworkManager on the system bus, as the dialer and its dial session call it: the names of its
// objects and interfaces, property reads and method calls, and the look-up of profiles and
// devices. Every call blocks for at most the bus's method call timeout.

#include <systemd/sd-bus.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Result.h"
#include "platform/linux/NmRules.h"
#include "platform/linux/SdBus.h"

namespace quibnet::nm {

inline constexpr const char* kNmName = "org.freedesktop.NetworkManager";
inline constexpr const char* kNmPath = "/org/freedesktop/NetworkManager";
inline constexpr const char* kNmInterface = "org.freedesktop.NetworkManager";
inline constexpr const char* kSettingsPath = "/org/freedesktop/NetworkManager/Settings";
inline constexpr const char* kSettingsInterface = "org.freedesktop.NetworkManager.Settings";
inline constexpr const char* kProfileInterface = "org.freedesktop.NetworkManager.Settings.Connection";
inline constexpr const char* kActiveInterface = "org.freedesktop.NetworkManager.Connection.Active";
inline constexpr const char* kDeviceInterface = "org.freedesktop.NetworkManager.Device";
inline constexpr const char* kIp4ConfigInterface = "org.freedesktop.NetworkManager.IP4Config";
inline constexpr const char* kAgentManagerPath = "/org/freedesktop/NetworkManager/AgentManager";
inline constexpr const char* kAgentManagerInterface = "org.freedesktop.NetworkManager.AgentManager";
inline constexpr const char* kAgentPath = "/org/freedesktop/NetworkManager/SecretAgent";
inline constexpr const char* kAgentInterface = "org.freedesktop.NetworkManager.SecretAgent";
inline constexpr const char* kNoSecretsError = "org.freedesktop.NetworkManager.SecretAgent.NoSecrets";
inline constexpr const char* kPermissionDeniedError = "org.freedesktop.NetworkManager.SecretAgent.PermissionDenied";
inline constexpr const char* kConnectionNotActiveError = "org.freedesktop.NetworkManager.ConnectionNotActive";
inline constexpr const char* kNoObject = "/";

// Ready within the call timeout, so that no call made on it waits for an authentication.
Result<sdbus::Bus> openSystemBus(std::chrono::milliseconds callTimeout);

// A property of a NetworkManager object: the reply positioned inside the variant. nullopt when
// the object is gone (error stays empty then).
std::optional<sdbus::Message> getProperty(sd_bus* bus, const std::string& path, const char* interface, const char* name,
                                          const char* type, Error& error);

// Result: value, or nullopt when the object is gone; Error for anything else.
Result<std::optional<std::string>> getString(sd_bus* bus, const std::string& path, const char* interface,
                                             const char* name, char type = SD_BUS_TYPE_STRING);
Result<std::optional<std::uint32_t>> getNumber(sd_bus* bus, const std::string& path, const char* interface,
                                               const char* name);
Result<std::optional<std::vector<std::string>>> getPaths(sd_bus* bus, const std::string& path, const char* interface,
                                                         const char* name);

// A method of NetworkManager without arguments, or with what append adds.
template <class Append>
int callMethod(sd_bus* bus, const std::string& path, const char* interface, const char* member, sdbus::BusError& error,
               sdbus::Message& reply, Append append) {
    sd_bus_message* rawCall = nullptr;
    int r = sd_bus_message_new_method_call(bus, &rawCall, kNmName, path.c_str(), interface, member);
    if (r < 0) {
        return r;
    }
    sdbus::Message call(rawCall);
    if ((r = append(call.get())) < 0) {
        return r;
    }
    sd_bus_message* rawReply = nullptr;
    r = sd_bus_call(bus, call.get(), 0, error.get(), &rawReply);
    reply.reset(rawReply);
    return r;
}

int noArguments(sd_bus_message*);

// The object paths of the saved profiles.
Result<std::vector<std::string>> profilePaths(sd_bus* bus);

// A profile's settings (without its secrets); nullopt when it was deleted meanwhile.
Result<std::optional<ConnectionSettings>> profileSettings(sd_bus* bus, const std::string& path);

// The profile's id (connection.id), empty when it has none.
std::string profileId(const ConnectionSettings& settings);

// The path of the first profile whose id is entry (case-sensitive, as the entry names compare).
Result<std::optional<std::string>> findProfile(sd_bus* bus, const std::string& entry);

// The interface that carries the connection's traffic: IpInterface (ppp0 of a PPPoE or modem
// device), else Interface. Empty when the device has neither or is gone.
Result<std::string> deviceInterface(sd_bus* bus, const std::string& device);

}  // namespace quibnet::nm
