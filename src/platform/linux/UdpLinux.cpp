/*
 * Opens UDP sockets toward a named server and exchanges datagrams with deadlines and cancellation.
 * UdpLinux::open() resolves the host, creates the socket and an eventfd, and gives both to a
 * LinuxUdpSocket, which owns them from then on. send() goes to the stored peer address, while
 * receive() polls the socket and the eventfd together so that a stop request can end the wait. The
 * socket is not connected, so each datagram carries its sender, which need not equal peer().
 */
#include "platform/linux/UdpLinux.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <utility>

#include "platform/linux/UniqueFd.h"

namespace quibnet {
namespace {

using SteadyClock = std::chrono::steady_clock;

struct AddrInfoDeleter {
    void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};

// The numeric form of a socket address; a family we do not speak gives an empty address.
UdpEndpoint endpointOf(const sockaddr_storage& address) {
    char text[INET6_ADDRSTRLEN] = {};
    UdpEndpoint out;
    if (address.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(address);
        ::inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
        out.port = ntohs(in.sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(address);
        ::inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text);
        out.port = ntohs(in6.sin6_port);
    }
    out.address = text;
    return out;
}

class LinuxUdpSocket final : public UdpSocket {
public:
    LinuxUdpSocket(UniqueFd fd, UniqueFd wake, const sockaddr_storage& peer, socklen_t peerLength)
        : fd_(std::move(fd)),
          wake_(std::move(wake)),
          peerAddress_(peer),
          peerLength_(peerLength),
          peer_(endpointOf(peer)) {}

    const UdpEndpoint& peer() const override { return peer_; }

    // The descriptor is non-blocking, so a full send buffer is reported as an error instead of
    // waited for; only an interrupted call is repeated.
    Result<void> send(std::span<const std::uint8_t> bytes) override {
        for (;;) {
            const ssize_t n = ::sendto(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL,
                                       reinterpret_cast<const sockaddr*>(&peerAddress_), peerLength_);
            if (n >= 0) {
                return {};
            }
            if (errno != EINTR) {
                return errnoError(errno);
            }
        }
    }

    Result<Datagram> receive(std::size_t maxBytes, std::int64_t timeoutMs, std::stop_token stop) override {
        // The stop callback writes the eventfd, which stays readable from then on.
        std::optional<std::stop_callback<std::function<void()>>> onStop;
        if (stop.stop_possible()) {
            onStop.emplace(stop, std::function<void()>([fd = wake_.get()] {
                               const std::uint64_t one = 1;
                               (void)!::write(fd, &one, sizeof one);
                           }));
        }
        // One fixed deadline for the whole call, so interruptions and empty wake-ups do not extend
        // it. A timeout of 0 or less ends in ETIMEDOUT without polling.
        const auto deadline = SteadyClock::now() + std::chrono::milliseconds(std::max<std::int64_t>(timeoutMs, 0));
        for (;;) {
            if (stop.stop_requested()) {
                return errnoError(ECANCELED);
            }
            // Rounded up so that the timeout is not reported early: 0.4 ms left still polls for 1
            // ms instead of counting as 0.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now());
            if (left.count() <= 0) {
                return errnoError(ETIMEDOUT);
            }
            pollfd fds[2] = {{fd_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
            // The cap keeps the value within poll()'s int; a longer wait simply takes further
            // rounds of the loop.
            const int r = ::poll(fds, 2, static_cast<int>(std::min<std::int64_t>(left.count(), 1 << 30)));
            if (r < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return errnoError(errno);
            }
            // Tested before the socket, so a stop request wins over a datagram that arrived at the
            // same time.
            if (fds[1].revents != 0) {
                return errnoError(ECANCELED);
            }
            if (fds[0].revents == 0) {
                continue;
            }
            Datagram datagram;
            // Room for maxBytes, cut down to the received length below. The excess of a longer
            // datagram is discarded by the kernel without an error.
            datagram.bytes.resize(maxBytes);
            sockaddr_storage from{};
            socklen_t fromLength = sizeof from;
            const ssize_t n = ::recvfrom(fd_.get(), datagram.bytes.data(), datagram.bytes.size(), MSG_DONTWAIT,
                                         reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (n < 0) {
                // Linux may report a socket readable and then drop the datagram, for instance on a
                // bad checksum. MSG_DONTWAIT turns that into EAGAIN, and the loop waits on within
                // the deadline.
                if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) {
                    continue;
                }
                return errnoError(errno);
            }
            datagram.bytes.resize(static_cast<std::size_t>(n));
            datagram.from = endpointOf(from);
            return datagram;
        }
    }

private:
    UniqueFd fd_;
    UniqueFd wake_;
    sockaddr_storage peerAddress_;
    socklen_t peerLength_;
    UdpEndpoint peer_;
};

}  // namespace

Result<std::unique_ptr<UdpSocket>> UdpLinux::open(const std::string& host, std::uint16_t port) {
    if (host.empty()) {
        return Error{"No server name", EINVAL};
    }
    if (port == 0) {
        return Error{"Invalid port 0", EINVAL};
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    // A numeric address is taken as it is, without asking the resolver; a name gets only the
    // families this machine has an address of.
    hints.ai_flags = AI_NUMERICSERV | AI_NUMERICHOST;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    int gai = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    // EAI_NONAME from the first call means the host is not a numeric address, so it is looked up
    // as a name; other failures are final.
    if (gai == EAI_NONAME) {
        hints.ai_flags = AI_NUMERICSERV | AI_ADDRCONFIG;
        gai = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    }
    if (gai != 0) {
        // The code is getaddrinfo's own and not an errno, even for EAI_SYSTEM, where only the text
        // comes from errno.
        return Error{gai == EAI_SYSTEM ? errnoText(errno) : ::gai_strerror(gai), gai};
    }
    const std::unique_ptr<addrinfo, AddrInfoDeleter> list(found);
    // Only the first address of the list is used; the length test keeps the memcpy below within
    // peer.
    if (list == nullptr || list->ai_addrlen > sizeof(sockaddr_storage)) {
        return errnoError(EADDRNOTAVAIL);
    }
    UniqueFd fd(::socket(list->ai_family, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) {
        return errnoError(errno);
    }
    UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake) {
        return errnoError(errno);
    }
    // Copied because the list is freed on return while the socket object keeps sending to this
    // address.
    sockaddr_storage peer{};
    std::memcpy(&peer, list->ai_addr, list->ai_addrlen);
    return std::unique_ptr<UdpSocket>(
        std::make_unique<LinuxUdpSocket>(std::move(fd), std::move(wake), peer, list->ai_addrlen));
}

}  // namespace quibnet
