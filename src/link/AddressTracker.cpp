/*
 * Picks the local host's public address from a list and puts names to the two ends of a dial-up
 * connection. The selection is pure text comparison. For the report, the Dialer's projection
 * supplies two address texts, and each goes through ResolveHostName, which parses it and hands the
 * four bytes to the lookup. Nothing is kept between calls.
 */
#include "link/AddressTracker.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/NetInfo.h"

namespace quibnet {
namespace {

constexpr std::string_view kLoopbackAddress = "127.0.0.1";
// Built-in private prefixes, compared on the text's first characters only: "192.168." (8
// characters) and "10.0." (5). Everything else private is left to BADIP.
constexpr std::string_view kHomeLanPrefix = "192.168.";
constexpr std::string_view kRouterLanPrefix = "10.0.";

bool qualifies(std::string_view address, std::string_view badIp) {
    // An empty address is found at position 0 of whatever badIp holds, so it never qualifies.
    return badIp.find(address) == std::string_view::npos && address != kLoopbackAddress &&
           !address.starts_with(kHomeLanPrefix) && !address.starts_with(kRouterLanPrefix);
}

}  // namespace

std::string selectPublicAddress(const std::vector<std::string>& addresses, std::string_view badIp) {
    std::string candidate;
    for (const std::string& address : addresses) {
        if (qualifies(address, badIp)) {
            // No early exit: a later match overwrites an earlier one.
            candidate = address;
        }
    }
    return candidate;
}

bool ResolveHostName(const std::string& address, std::string& name, const HostNameLookup& lookup) {
    name = address;
    if (address.empty()) {
        return false;
    }
    in_addr parsed{};
    // Strict dotted quad: four decimal parts of 0..255, nothing before or after.
    if (::inet_pton(AF_INET, address.c_str(), &parsed) != 1) {
        name.clear();
        return false;
    }
    std::array<std::uint8_t, 4> bytes{};
    std::memcpy(bytes.data(), &parsed, bytes.size());
    if (const std::optional<std::string> found = lookup(bytes)) {
        name = *found;
        return true;
    }
    return false;
}

bool ResolveHostName(const std::string& address, std::string& name) {
    return ResolveHostName(address, name, lookUpHostName);
}

std::optional<ProjectionReport> readProjectionReport(Dialer& dialer, ConnHandle handle, const HostNameLookup& lookup) {
    // 0 stands for no connection, so the dialer isn't asked.
    if (handle == 0) {
        return std::nullopt;
    }
    Result<Projection> projection = dialer.projection(handle);
    if (!projection) {
        return std::nullopt;
    }
    // The lookups read the addresses from the report, since projection has been moved from. Their
    // results can be ignored because the name already holds its fallback.
    ProjectionReport report{handle, std::move(*projection), {}, {}};
    (void)ResolveHostName(report.addresses.localAddress, report.localName, lookup);
    (void)ResolveHostName(report.addresses.serverAddress, report.serverName, lookup);
    return report;
}

}  // namespace quibnet
