/*
 * Builds addresses from raw bytes or numeric text and prints them back through inet_pton and
 * inet_ntop, with the family choosing how much of the shared 16-byte array counts.
 */
#include "platform/IpAddress.h"

#include <arpa/inet.h>

#include <algorithm>

namespace quibnet {

IpAddress IpAddress::v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    return v4(std::array<std::uint8_t, 4>{a, b, c, d});
}

IpAddress IpAddress::v4(const std::array<std::uint8_t, 4>& address) {
    // The twelve bytes past an IPv4 address must stay zero, because the defaulted comparison looks
    // at all sixteen.
    IpAddress out;
    std::copy(address.begin(), address.end(), out.bytes.begin());
    return out;
}

IpAddress IpAddress::v6(const std::array<std::uint8_t, 16>& address) {
    IpAddress out;
    out.family = Family::V6;
    out.bytes = address;
    return out;
}

std::optional<IpAddress> IpAddress::parse(std::string_view text) {
    const std::string copy(text);
    IpAddress out;
    if (::inet_pton(AF_INET, copy.c_str(), out.bytes.data()) == 1) {
        return out;
    }
    // A successful IPv6 parse writes all sixteen bytes, so nothing is left from the IPv4 attempt.
    out.family = Family::V6;
    if (::inet_pton(AF_INET6, copy.c_str(), out.bytes.data()) == 1) {
        return out;
    }
    return std::nullopt;
}

bool IpAddress::isUnspecified() const {
    return std::all_of(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size()),
                       [](std::uint8_t b) { return b == 0; });
}

std::string IpAddress::text() const {
    char buffer[INET6_ADDRSTRLEN] = {};
    if (::inet_ntop(isV4() ? AF_INET : AF_INET6, bytes.data(), buffer, sizeof buffer) == nullptr) {
        return {};
    }
    return buffer;
}

}  // namespace quibnet
