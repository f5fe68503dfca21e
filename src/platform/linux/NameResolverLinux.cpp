/*
 * Looks up the addresses of a host name and the name of an address through the system resolver,
 * passing each address through a sockaddr_storage. Both lookups block the calling thread until the
 * resolver answers or gives up.
 */
#include "platform/linux/NameResolverLinux.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/linux/SocketAddress.h"

namespace quibnet {
namespace {

struct AddrInfoDeleter {
    void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};

}  // namespace

Result<std::vector<IpAddress>> NameResolverLinux::resolve(const std::string& host) const {
    if (host.empty()) {
        return Error{::gai_strerror(EAI_NONAME), EAI_NONAME};
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;  // one entry per address rather than one per socket type
    addrinfo* found = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (rc != 0) {
        // EAI_SYSTEM means the reason is in errno, so the text comes from there; the code stays
        // the EAI_ value in either case.
        return Error{rc == EAI_SYSTEM ? errnoText(errno) : std::string(::gai_strerror(rc)), rc};
    }
    const std::unique_ptr<addrinfo, AddrInfoDeleter> list(found);
    std::vector<IpAddress> out;
    for (const addrinfo* ai = list.get(); ai != nullptr; ai = ai->ai_next) {
        // The length check keeps the copy below within storage.
        if ((ai->ai_family != AF_INET && ai->ai_family != AF_INET6) || ai->ai_addrlen > sizeof(sockaddr_storage)) {
            continue;
        }
        sockaddr_storage storage{};
        std::memcpy(&storage, ai->ai_addr, ai->ai_addrlen);
        const IpAddress address = fromSocketAddress(storage);
        // Repeated addresses are dropped, and the resolver's order is kept.
        if (std::find(out.begin(), out.end(), address) == out.end()) {
            out.push_back(address);
        }
    }
    // A lookup that succeeded but gave no IPv4 or IPv6 address counts as an unknown name, so a
    // successful result is never empty.
    if (out.empty()) {
        return Error{::gai_strerror(EAI_NONAME), EAI_NONAME};
    }
    return out;
}

std::optional<std::string> NameResolverLinux::reverse(const IpAddress& address) const {
    sockaddr_storage storage{};
    const socklen_t length = toSocketAddress(address, 0, storage);
    char host[NI_MAXHOST] = {};
    const int rc =
        ::getnameinfo(reinterpret_cast<const sockaddr*>(&storage), length, host, sizeof host, nullptr, 0, NI_NAMEREQD);
    // NI_NAMEREQD makes an address without a name fail here instead of coming back as numeric
    // text.
    if (rc != 0 || host[0] == '\0') {
        return std::nullopt;
    }
    return std::string(host);
}

}  // namespace quibnet
