/*
 * Lists the machine's IPv4 addresses from the kernel's interface list, and separately asks the
 * system resolver for the name of one address. The two jobs share no state: makeNetInfo hands out
 * the object for the first, and lookUpHostName stands alone.
 */
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/NetInfo.h"

namespace quibnet {
namespace {

struct IfAddrsDeleter {
    void operator()(ifaddrs* list) const { ::freeifaddrs(list); }
};

class NetInfoLinux final : public NetInfo {
public:
    Result<std::vector<std::string>> localIPv4Addresses() const override {
        ifaddrs* raw = nullptr;
        if (::getifaddrs(&raw) != 0) {
            // errno is saved at once, before another call can overwrite it.
            const int code = errno;
            return errnoError(code);
        }
        const std::unique_ptr<ifaddrs, IfAddrsDeleter> list(raw);
        std::vector<std::string> out;
        for (const ifaddrs* entry = list.get(); entry != nullptr; entry = entry->ifa_next) {
            // An interface can be listed without an address, so the null test must come before the
            // family test.
            if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET ||
                (entry->ifa_flags & IFF_UP) == 0) {
                continue;
            }
            sockaddr_in address{};
            std::memcpy(&address, entry->ifa_addr, sizeof address);
            char text[INET_ADDRSTRLEN] = {};
            if (::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text) != nullptr) {
                out.emplace_back(text);
            }
        }
        return out;
    }
};

}  // namespace

std::unique_ptr<NetInfo> makeNetInfo() {
    return std::make_unique<NetInfoLinux>();
}

std::optional<std::string> lookUpHostName(const std::array<std::uint8_t, 4>& address) {
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    // The bytes are already in network order: {192, 0, 2, 1} is 192.0.2.1.
    std::memcpy(&peer.sin_addr, address.data(), address.size());
    char host[NI_MAXHOST] = {};
    const int rc = ::getnameinfo(reinterpret_cast<const sockaddr*>(&peer), sizeof peer, host, sizeof host, nullptr, 0,
                                 NI_NAMEREQD);
    // NI_NAMEREQD makes a nameless address fail instead of coming back as digits, so it ends here
    // as nullopt.
    if (rc != 0 || host[0] == '\0') {
        return std::nullopt;
    }
    return std::string(host);
}

}  // namespace quibnet
