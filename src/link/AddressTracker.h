#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Clock.h"
#include "platform/Dialer.h"

namespace quibnet {

// The recorded address when no change was ever recorded (CHECKS.INI NETWORK/IPADDRESS default).
inline constexpr std::string_view kNoRecordedAddress = "<NULL>";
// The event line of a change: "Comparing IP addresses", then the old and the new address.
inline constexpr const char* kAddressChangeLineFormat = "%s %s - %s";

// Chooses the public address among the local host's addresses, walked in their order. An address
// qualifies when its text occurs nowhere within badIp (a substring test, so a badIp holding
// "10.1.2.30" also excludes "10.1.2.3"), it is not "127.0.0.1", it does not start with "192.168."
// and it does not start with "10.0.". Other private ranges (172.16/12, 10.1/16, ...) qualify
// unless listed in badIp. The last qualifying address wins; none gives an empty text.
std::string selectPublicAddress(const std::vector<std::string>& addresses, std::string_view badIp);

// A reverse lookup of a 4-byte address: the host's name, or nullopt when none is known.
using HostNameLookup = std::function<std::optional<std::string>(const std::array<std::uint8_t, 4>&)>;

// The name of a dotted IPv4 address. name starts as the address; an empty address returns false;
// a text that is not a dotted IPv4 address empties name and returns false; otherwise the
// lookup's name is given with true, or false is returned with name still the address.
bool ResolveHostName(const std::string& address, std::string& name, const HostNameLookup& lookup);
// The same with the system's resolver (a name required). Blocks while the resolver works.
bool ResolveHostName(const std::string& address, std::string& name);

// The IPv4 projection of a connection with the names of both ends, as LogRasProjection writes
// them: each name is ResolveHostName's (the name, the address itself when it has none, "" for
// a text that is not an address).
struct ProjectionReport {
    ConnHandle handle = 0;
    Projection addresses;
    std::string localName;
    std::string serverName;
};

// Reads the projection of handle and looks both ends up; nullopt when the dial-up layer gives
// none. Runs on a worker: the dial-up layer's answer (a D-Bus call for NetworkManager) and each
// reverse look-up may take seconds.
std::optional<ProjectionReport> readProjectionReport(Dialer& dialer, ConnHandle handle, const HostNameLookup& lookup);

}  // namespace quibnet
