/*
 * Sends ICMP echo requests and turns what comes back into an IcmpAnswer, for IPv4 and IPv6. open()
 * picks a datagram or a raw socket, and that kind decides the rest: who fills the identifier and
 * checksum, and where the answers of routers arrive. send() builds one packet; receive() polls the
 * socket and an eventfd until an answer, the deadline or a stop. It takes router answers from the
 * error queue on a datagram socket, and from the normal queue, where foreign messages must be
 * sorted out, on a raw one. Both paths recover the sequence number, by which a caller matches an
 * answer to its request.
 */
#include "platform/linux/IcmpSocketLinux.h"

#include <linux/errqueue.h>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <random>

#include "platform/linux/SocketAddress.h"
#include "platform/linux/UniqueFd.h"

namespace quibnet {
namespace {

using SteadyClock = std::chrono::steady_clock;

// ICMP and ICMPv6 message types the tools meet.
constexpr std::uint8_t kV4EchoReply = 0;
constexpr std::uint8_t kV4Unreachable = 3;
constexpr std::uint8_t kV4EchoRequest = 8;
constexpr std::uint8_t kV4TimeExceeded = 11;
constexpr std::uint8_t kV6Unreachable = 1;
constexpr std::uint8_t kV6TimeExceeded = 3;
constexpr std::uint8_t kV6EchoRequest = 128;
constexpr std::uint8_t kV6EchoReply = 129;
constexpr std::size_t kEchoHeader = 8;  // type, code, checksum, identifier, sequence
constexpr std::size_t kIpv6Header = 40;
// More than the 65535 bytes an IPv4 datagram can have, so a message is not cut short on reading.
constexpr std::size_t kReceiveBuffer = 65536;

// Network byte order, whatever the host's: the bytes 0x12 0x34 give 0x1234. The caller checks that
// two bytes are there.
std::uint16_t readU16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

// The one's complement sum of 16-bit words, inverted. The checksum field itself must be zero while
// this runs. For the header 08 00 00 00 12 34 00 01 the sum is 0x1A35 and the result 0xE5CA.
std::uint16_t internetChecksum(const std::uint8_t* data, std::size_t size) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        sum += static_cast<std::uint32_t>((data[i] << 8) | data[i + 1]);
    }
    // An odd last byte counts as the high half of a word padded with zero.
    if (size % 2 != 0) {
        sum += static_cast<std::uint32_t>(data[size - 1] << 8);
    }
    // Carries are added back in at the low end. One round may carry again, hence the loop: 0x1FFFF
    // becomes 0x10000, then 1.
    while (sum >> 16) {
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return static_cast<std::uint16_t>(~sum);
}

// Its kind and family stay as given at construction. The identifier does not on a datagram socket,
// where the first successful send() replaces the initial 0 with the kernel's choice.
class IcmpSocketLinux final : public IcmpSocket {
public:
    IcmpSocketLinux(UniqueFd fd, Kind kind, IpAddress::Family family, std::uint16_t identifier)
        : fd_(std::move(fd)),
          wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
          kind_(kind),
          family_(family),
          identifier_(identifier) {}

    Kind kind() const override { return kind_; }

    // Success means only that the kernel took the packet. What a router says about it comes later,
    // through receive().
    Result<void> send(const IpAddress& to, int timeToLive, std::uint16_t sequence, std::string_view data) override {
        if (to.family != family_) {
            return errnoError(EAFNOSUPPORT);
        }
        const bool v4 = family_ == IpAddress::Family::V4;
        const int ttl = timeToLive;
        // The hop limit is an option of the socket, not of the packet, so it is set before each
        // send; a caller can raise it from request to request, as a route trace does.
        if (v4 ? ::setsockopt(fd_.get(), IPPROTO_IP, IP_TTL, &ttl, sizeof ttl) != 0
               : ::setsockopt(fd_.get(), IPPROTO_IPV6, IPV6_UNICAST_HOPS, &ttl, sizeof ttl) != 0) {
            return errnoError(errno);
        }
        // The vector starts zeroed. Code and checksum rely on that: the code stays 0, and the
        // checksum must be 0 while the sum is taken.
        std::vector<std::uint8_t> packet(kEchoHeader + data.size());
        packet[0] = v4 ? kV4EchoRequest : kV6EchoRequest;
        packet[4] = static_cast<std::uint8_t>(identifier_ >> 8);
        packet[5] = static_cast<std::uint8_t>(identifier_);
        packet[6] = static_cast<std::uint8_t>(sequence >> 8);
        packet[7] = static_cast<std::uint8_t>(sequence);
        std::memcpy(packet.data() + kEchoHeader, data.data(), data.size());
        // The kernel fills the checksum of datagram sockets and of ICMPv6; a raw IPv4 socket sends
        // what it is given.
        if (v4 && kind_ == Kind::Raw) {
            // Comes after the header and the data are in place, since the sum covers both.
            const std::uint16_t sum = internetChecksum(packet.data(), packet.size());
            packet[2] = static_cast<std::uint8_t>(sum >> 8);
            packet[3] = static_cast<std::uint8_t>(sum);
        }
        sockaddr_storage storage{};
        // ICMP has no ports, so the port is 0.
        const socklen_t length = toSocketAddress(to, 0, storage);
        for (;;) {
            const ssize_t sent = ::sendto(fd_.get(), packet.data(), packet.size(), 0,
                                          reinterpret_cast<const sockaddr*>(&storage), length);
            if (sent >= 0) {
                break;
            }
            if (errno != EINTR) {
                return errnoError(errno);
            }
        }
        if (kind_ == Kind::Datagram && !boundIdentifier_) {
            // The kernel chose the identifier at the first send: it is the socket's "port".
            sockaddr_storage own{};
            socklen_t ownLength = sizeof own;
            // If the call fails, the flag stays false and the next send() asks again.
            if (::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&own), &ownLength) == 0) {
                identifier_ = portOf(own);
                boundIdentifier_ = true;
            }
        }
        return {};
    }

    // Gives an answer, an empty optional on timeout or stop, or an error. Messages that are not
    // for this socket are skipped without ending the wait. With a timeout of 0 it returns empty
    // without looking at the socket.
    Result<std::optional<IcmpAnswer>> receive(std::int64_t timeoutMs, std::stop_token stop) override {
        const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
        // Runs on the thread that requests the stop, or right here if the stop came earlier.
        // Writing to the eventfd ends a poll() that is already waiting, which the stop token alone
        // cannot do.
        std::stop_callback wakeOnStop(stop, [this] {
            const std::uint64_t one = 1;
            (void)!::write(wake_.get(), &one, sizeof one);
        });
        for (;;) {
            if (stop.stop_requested()) {
                return std::optional<IcmpAnswer>();
            }
            // The time left is worked out anew on each pass, so interruptions and skipped messages
            // don't extend the wait. Rounding up turns 0.4 ms into 1 instead of 0, which would end
            // the wait before the deadline.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
            if (left <= 0) {
                return std::optional<IcmpAnswer>();
            }
            pollfd fds[2] = {{fd_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
            // poll() takes an int, so a very long wait is capped at 1 << 30 ms; when that runs
            // out, the loop goes on with what is left. Without an eventfd only the socket is
            // watched.
            const int ready = ::poll(fds, wake_ ? 2 : 1, static_cast<int>(std::min<std::int64_t>(left, 1 << 30)));
            if (ready < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return errnoError(errno);
            }
            // The count may also be left over from an earlier call that saw its stop at the top of
            // the loop and returned before draining. Reading it resets it to 0, so the next poll()
            // does not wake for it again.
            if (wake_ && fds[1].revents != 0) {
                std::uint64_t drained = 0;
                (void)!::read(wake_.get(), &drained, sizeof drained);
                continue;  // seen as a stop at the top of the loop
            }
            // poll() reports POLLERR unasked when the error queue holds something. An empty result
            // here falls through to the normal queue, which may be readable at the same time.
            if ((fds[0].revents & POLLERR) != 0) {
                Result<std::optional<IcmpAnswer>> queued = readErrorQueue();
                if (!queued || queued->has_value()) {
                    return queued;
                }
            }
            if ((fds[0].revents & POLLIN) != 0) {
                Result<std::optional<IcmpAnswer>> answer = readAnswer();
                if (!answer || answer->has_value()) {
                    return answer;
                }
            }
        }
    }

private:
    // A message on the normal queue: an echo reply (datagram), or any ICMP message (raw).
    Result<std::optional<IcmpAnswer>> readAnswer() {
        std::array<std::uint8_t, kReceiveBuffer> buffer{};
        sockaddr_storage from{};
        socklen_t fromLength = sizeof from;
        // Never waits, as the message that woke poll() may be gone by now. That case gives an
        // empty result and the caller polls again.
        const ssize_t got = ::recvfrom(fd_.get(), buffer.data(), buffer.size(), MSG_DONTWAIT,
                                       reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (got < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
                return std::optional<IcmpAnswer>();
            }
            // A pending error of the socket: its details are on the error queue.
            if (errno == EHOSTUNREACH || errno == ENETUNREACH || errno == ECONNREFUSED || errno == EMSGSIZE ||
                errno == EPROTO) {
                return readErrorQueue();
            }
            return errnoError(errno);
        }
        const std::uint8_t* message = buffer.data();
        std::size_t size = static_cast<std::size_t>(got);
        const bool v4 = family_ == IpAddress::Family::V4;
        if (v4 && kind_ == Kind::Raw) {
            // A raw IPv4 socket gets the IP header too.
            if (size < 20) {
                return std::optional<IcmpAnswer>();
            }
            // The low four bits of the first byte count 32-bit words: 0x45 gives 5 * 4 = 20 bytes,
            // and options make it longer. A length below 20 or beyond what was received is
            // dropped.
            const std::size_t headerLength = static_cast<std::size_t>(message[0] & 0x0F) * 4;
            if (headerLength < 20 || size < headerLength) {
                return std::optional<IcmpAnswer>();
            }
            message += headerLength;
            size -= headerLength;
        }
        if (size < kEchoHeader) {
            return std::optional<IcmpAnswer>();
        }
        IcmpAnswer answer;
        answer.from = fromSocketAddress(from);
        const std::uint8_t type = message[0];
        if (type == (v4 ? kV4EchoReply : kV6EchoReply)) {
            // Only a raw socket needs this check: the kernel hands a datagram socket just the
            // replies to its own identifier.
            if (kind_ == Kind::Raw && readU16(message + 4) != identifier_) {
                return std::optional<IcmpAnswer>();  // another program's echo
            }
            answer.kind = IcmpAnswer::Kind::EchoReply;
            answer.sequence = readU16(message + 6);
            answer.data.assign(reinterpret_cast<const char*>(message + kEchoHeader), size - kEchoHeader);
            return std::optional<IcmpAnswer>(std::move(answer));
        }
        // Router answers reach a datagram socket through the error queue, so other types are
        // ignored here.
        if (kind_ != Kind::Raw) {
            return std::optional<IcmpAnswer>();
        }
        const bool exceeded = type == (v4 ? kV4TimeExceeded : kV6TimeExceeded);
        const bool unreachable = type == (v4 ? kV4Unreachable : kV6Unreachable);
        if (!exceeded && !unreachable) {
            return std::optional<IcmpAnswer>();
        }
        // The quoted datagram: its IP header, then the first bytes of our echo request.
        const std::uint8_t* quoted = message + kEchoHeader;
        std::size_t quotedSize = size - kEchoHeader;
        std::size_t innerHeader = kIpv6Header;
        if (v4) {
            if (quotedSize < 20) {
                return std::optional<IcmpAnswer>();
            }
            innerHeader = static_cast<std::size_t>(quoted[0] & 0x0F) * 4;
        }
        // Eight bytes of the echo are enough, as identifier and sequence lie within them. For IPv4
        // without options that means 20 + 8 = 28 quoted bytes.
        if (quotedSize < innerHeader + kEchoHeader) {
            return std::optional<IcmpAnswer>();
        }
        const std::uint8_t* echo = quoted + innerHeader;
        // The message is ours only if it quotes an echo request with our identifier; it may as
        // well concern another program's traffic.
        if (echo[0] != (v4 ? kV4EchoRequest : kV6EchoRequest) || readU16(echo + 4) != identifier_) {
            return std::optional<IcmpAnswer>();
        }
        answer.kind = exceeded ? IcmpAnswer::Kind::TimeExceeded : IcmpAnswer::Kind::Unreachable;
        answer.code = message[1];
        // Taken from the quoted request, not from the outer message, whose bytes 6 and 7 hold no
        // sequence number in these types.
        answer.sequence = readU16(echo + 6);
        return std::optional<IcmpAnswer>(std::move(answer));
    }

    // What IP_RECVERR queued for a datagram socket: the answer of a router (or of our own stack)
    // to one of our requests, the request itself as the data.
    Result<std::optional<IcmpAnswer>> readErrorQueue() {
        // Only the first eight bytes of the returned request are used, so a longer one may be cut
        // off.
        std::array<std::uint8_t, 1024> data{};
        std::array<char, 512> control{};
        sockaddr_storage target{};
        iovec io{data.data(), data.size()};
        msghdr header{};
        header.msg_name = &target;
        header.msg_namelen = sizeof target;
        header.msg_iov = &io;
        header.msg_iovlen = 1;
        header.msg_control = control.data();
        header.msg_controllen = control.size();
        // MSG_ERRQUEUE reads the error queue instead of the normal one. The name it fills in is
        // the target of the request, not the router that answered.
        const ssize_t got = ::recvmsg(fd_.get(), &header, MSG_ERRQUEUE | MSG_DONTWAIT);
        if (got < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
                return std::optional<IcmpAnswer>();
            }
            return errnoError(errno);
        }
        const sock_extended_err* error = nullptr;
        // The error details come as a control message, at the IPv4 or the IPv6 level depending on
        // the socket.
        for (cmsghdr* c = CMSG_FIRSTHDR(&header); c != nullptr; c = CMSG_NXTHDR(&header, c)) {
            if ((c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_RECVERR) ||
                (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_RECVERR)) {
                error = reinterpret_cast<const sock_extended_err*>(CMSG_DATA(c));
                break;
            }
        }
        if (error == nullptr || static_cast<std::size_t>(got) < kEchoHeader) {
            return std::optional<IcmpAnswer>();
        }
        IcmpAnswer answer;
        answer.sequence = readU16(data.data() + 6);
        // The offender's address lies right behind the error structure. An error raised locally
        // has none and its family is neither of the two, so the answer's sender stays unset.
        const auto* offender = reinterpret_cast<const sockaddr*>(SO_EE_OFFENDER(error));
        if (offender->sa_family == AF_INET || offender->sa_family == AF_INET6) {
            sockaddr_storage storage{};
            std::memcpy(&storage, offender,
                        offender->sa_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6));
            answer.from = fromSocketAddress(storage);
        }
        const bool v4 = family_ == IpAddress::Family::V4;
        // The type is meaningful only if the error came from an ICMP message. Types other than the
        // two known ones are passed on by their errno: an ICMPv6 "packet too big", type 2, ends up
        // as a LocalError.
        if (error->ee_origin == SO_EE_ORIGIN_ICMP || error->ee_origin == SO_EE_ORIGIN_ICMP6) {
            const std::uint8_t type = error->ee_type;
            if (type == (v4 ? kV4TimeExceeded : kV6TimeExceeded)) {
                answer.kind = IcmpAnswer::Kind::TimeExceeded;
            } else if (type == (v4 ? kV4Unreachable : kV6Unreachable)) {
                answer.kind = IcmpAnswer::Kind::Unreachable;
                answer.code = error->ee_code;
            } else {
                answer.kind = IcmpAnswer::Kind::LocalError;
                answer.errorNumber = static_cast<int>(error->ee_errno);
            }
        } else {
            answer.kind = IcmpAnswer::Kind::LocalError;
            answer.errorNumber = static_cast<int>(error->ee_errno);
        }
        return std::optional<IcmpAnswer>(std::move(answer));
    }

    UniqueFd fd_;
    // An eventfd, written by the stop callback and polled by receive(). It is non-blocking, so
    // draining it cannot hang.
    UniqueFd wake_;
    Kind kind_;
    IpAddress::Family family_;
    // Raw: given at construction, written into each request and compared with each answer.
    // Datagram: whatever is written into the packet, the kernel puts its own in place.
    std::uint16_t identifier_;
    bool boundIdentifier_ = false;
};

// Raw sockets see every ICMP message of the host: each socket picks its own by an identifier of
// its own, different from the others of this process.
std::uint16_t nextRawIdentifier() {
    // The random start makes it unlikely that two processes use the same numbers. The counter
    // wraps from 65535 to 0, so a number returns after 65536 sockets.
    static std::atomic<std::uint16_t> next{static_cast<std::uint16_t>(std::random_device{}())};
    return next.fetch_add(1);
}

// Only a lack of permission lets open() go on to the next kind of socket. Other failures, such as
// too many open files, are returned as they are.
bool refused(int code) {
    return code == EACCES || code == EPERM;
}

}  // namespace

Result<std::unique_ptr<IcmpSocket>> IcmpSocketsLinux::open(IpAddress::Family family) {
    const bool v4 = family == IpAddress::Family::V4;
    const int domain = v4 ? AF_INET : AF_INET6;
    const int protocol = v4 ? static_cast<int>(IPPROTO_ICMP) : static_cast<int>(IPPROTO_ICMPV6);
    int datagramError = EACCES;
    if (allow_ != Allow::RawOnly) {
        UniqueFd fd(::socket(domain, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, protocol));
        if (fd) {
            const int on = 1;
            // Without this option the answers of routers would not be queued with their details,
            // so a failure here ends open() instead of yielding a socket that misses them.
            if (v4 ? ::setsockopt(fd.get(), IPPROTO_IP, IP_RECVERR, &on, sizeof on) != 0
                   : ::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_RECVERR, &on, sizeof on) != 0) {
                return errnoError(errno);
            }
            return std::unique_ptr<IcmpSocket>(
                std::make_unique<IcmpSocketLinux>(std::move(fd), IcmpSocket::Kind::Datagram, family, 0));
        }
        datagramError = errno;
        if (!refused(datagramError)) {
            return errnoError(datagramError);
        }
    }
    if (allow_ != Allow::DatagramOnly) {
        UniqueFd fd(::socket(domain, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, protocol));
        if (fd) {
            if (!v4) {
                // Only what can answer an echo request of ours.
                icmp6_filter filter{};
                // Blocking all comes first, as it would wipe out the passes set below. The filter
                // only saves wakeups: readAnswer() checks type and identifier in any case.
                ICMP6_FILTER_SETBLOCKALL(&filter);
                ICMP6_FILTER_SETPASS(kV6EchoReply, &filter);
                ICMP6_FILTER_SETPASS(kV6Unreachable, &filter);
                ICMP6_FILTER_SETPASS(kV6TimeExceeded, &filter);
                (void)::setsockopt(fd.get(), IPPROTO_ICMPV6, ICMP6_FILTER, &filter, sizeof filter);
            }
            return std::unique_ptr<IcmpSocket>(
                std::make_unique<IcmpSocketLinux>(std::move(fd), IcmpSocket::Kind::Raw, family, nextRawIdentifier()));
        }
        if (!refused(errno)) {
            return errnoError(errno);
        }
    }
    // Reached only when each kind that allow_ admits was refused for lack of permission.
    return Error{
        "neither an ICMP datagram socket (net.ipv4.ping_group_range) nor a raw socket (CAP_NET_RAW) is "
        "allowed",
        kNotPermitted};
}

}  // namespace quibnet
