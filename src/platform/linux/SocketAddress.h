#pragma once

#include <sys/socket.h>

#include <cstdint>

#include "platform/IpAddress.h"

namespace quibnet {

// An address and port as the socket calls take them (sockaddr_in or sockaddr_in6); the length.
socklen_t toSocketAddress(const IpAddress& address, std::uint16_t port, sockaddr_storage& storage);
// The address of a sockaddr_in or sockaddr_in6 (the port left out).
IpAddress fromSocketAddress(const sockaddr_storage& storage);
// The port of either family (it sits at the same place in both).
std::uint16_t portOf(const sockaddr_storage& storage);

}  // namespace quibnet
