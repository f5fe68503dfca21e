/*
 * Converts between IpAddress and the sockaddr forms of the socket calls. Each way goes through a
 * local sockaddr_in or sockaddr_in6 and memcpy, not a cast pointer, which keeps to the aliasing
 * rules. Address bytes are copied in the order they have; only the port changes byte order.
 */
#include "platform/linux/SocketAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace quibnet {

socklen_t toSocketAddress(const IpAddress& address, std::uint16_t port, sockaddr_storage& storage) {
    storage = {};
    if (address.isV4()) {
        sockaddr_in in{};
        in.sin_family = AF_INET;
        in.sin_port = htons(port);
        std::memcpy(&in.sin_addr, address.bytes.data(), 4);
        std::memcpy(&storage, &in, sizeof in);
        return sizeof in;
    }
    sockaddr_in6 in6{};
    in6.sin6_family = AF_INET6;
    in6.sin6_port = htons(port);
    std::memcpy(&in6.sin6_addr, address.bytes.data(), 16);
    std::memcpy(&storage, &in6, sizeof in6);
    return sizeof in6;
}

IpAddress fromSocketAddress(const sockaddr_storage& storage) {
    IpAddress out;
    // Every other family is read as IPv4, with out.family left at its default.
    if (storage.ss_family == AF_INET6) {
        sockaddr_in6 in6{};
        std::memcpy(&in6, &storage, sizeof in6);
        out.family = IpAddress::Family::V6;
        std::memcpy(out.bytes.data(), &in6.sin6_addr, 16);
    } else {
        sockaddr_in in{};
        std::memcpy(&in, &storage, sizeof in);
        std::memcpy(out.bytes.data(), &in.sin_addr, 4);
    }
    return out;
}

std::uint16_t portOf(const sockaddr_storage& storage) {
    // Valid for IPv6 too, since both structures place the port right after the family.
    sockaddr_in in{};
    std::memcpy(&in, &storage, sizeof in);
    return ntohs(in.sin_port);
}

}  // namespace quibnet
