#include "platform/linux/NameResolverLinux.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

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
        return Error{rc == EAI_SYSTEM ? errnoText(errno) : std::string(::gai_strerror(rc)), rc};
    }
    const std::unique_ptr<addrinfo, AddrInfoDeleter> list(found);
    std::vector<IpAddress> out;
    for (const addrinfo* ai = list.get(); ai != nullptr; ai = ai->ai_next) {
        IpAddress address;
        if (ai->ai_family == AF_INET && ai->ai_addrlen >= sizeof(sockaddr_in)) {
            sockaddr_in in{};
            std::memcpy(&in, ai->ai_addr, sizeof in);
            std::memcpy(address.bytes.data(), &in.sin_addr, 4);
        } else if (ai->ai_family == AF_INET6 && ai->ai_addrlen >= sizeof(sockaddr_in6)) {
            sockaddr_in6 in6{};
            std::memcpy(&in6, ai->ai_addr, sizeof in6);
            address.family = IpAddress::Family::V6;
            std::memcpy(address.bytes.data(), &in6.sin6_addr, 16);
        } else {
            continue;
        }
        if (std::find(out.begin(), out.end(), address) == out.end()) {
            out.push_back(address);
        }
    }
    if (out.empty()) {
        return Error{::gai_strerror(EAI_NONAME), EAI_NONAME};
    }
    return out;
}

std::optional<std::string> NameResolverLinux::reverse(const IpAddress& address) const {
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (address.isV4()) {
        sockaddr_in in{};
        in.sin_family = AF_INET;
        std::memcpy(&in.sin_addr, address.bytes.data(), 4);
        std::memcpy(&storage, &in, sizeof in);
        length = sizeof in;
    } else {
        sockaddr_in6 in6{};
        in6.sin6_family = AF_INET6;
        std::memcpy(&in6.sin6_addr, address.bytes.data(), 16);
        std::memcpy(&storage, &in6, sizeof in6);
        length = sizeof in6;
    }
    char host[NI_MAXHOST] = {};
    const int rc =
        ::getnameinfo(reinterpret_cast<const sockaddr*>(&storage), length, host, sizeof host, nullptr, 0, NI_NAMEREQD);
    if (rc != 0 || host[0] == '\0') {
        return std::nullopt;
    }
    return std::string(host);
}

}  // namespace quibnet
