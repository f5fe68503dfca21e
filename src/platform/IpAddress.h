#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quibnet {

// An IPv4 or IPv6 address as the network tools show and send it. IPv4 uses the first four bytes.
struct IpAddress {
    enum class Family : std::uint8_t { V4, V6 };

    Family family = Family::V4;
    std::array<std::uint8_t, 16> bytes{};

    static IpAddress v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d);
    static IpAddress v4(const std::array<std::uint8_t, 4>& address);
    static IpAddress v6(const std::array<std::uint8_t, 16>& address);
    // A numeric address in its usual form ("192.0.2.1", "2001:db8::1"); nullopt for anything else.
    static std::optional<IpAddress> parse(std::string_view text);

    bool isV4() const { return family == Family::V4; }
    std::size_t size() const { return isV4() ? 4 : 16; }
    bool isUnspecified() const;  // 0.0.0.0 or ::
    // Dotted for IPv4, RFC 5952 form for IPv6 (inet_ntop).
    std::string text() const;

    // Numeric order, every IPv4 address before every IPv6 one.
    auto operator<=>(const IpAddress&) const = default;
};

}  // namespace quibnet
