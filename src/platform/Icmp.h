#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "platform/IpAddress.h"
#include "platform/Result.h"

namespace quibnet {

// What came back for one of the echo requests a socket sent.
struct IcmpAnswer {
    enum class Kind : std::uint8_t {
        EchoReply,     // the destination answered
        TimeExceeded,  // a router on the way dropped it: the time to live ran out
        Unreachable,   // a router or the destination said it cannot be reached (code below)
        LocalError,    // the own system refused to send it on (errorNumber below)
    };
    Kind kind = Kind::EchoReply;
    std::uint16_t sequence = 0;  // the sequence number of the request it answers
    IpAddress from;              // who answered (the router, or the destination itself)
    int code = 0;                // the ICMP code of an Unreachable answer (ICMP or ICMPv6 numbering)
    int errorNumber = 0;         // errno of a LocalError
    std::string data;            // the data of an echo reply, as it came back
};

// One ICMP echo socket of one family: sends echo requests with a given time to live and hands
// back the answers to them, matched to this socket by the echo identifier.
class IcmpSocket {
public:
    enum class Kind : std::uint8_t { Datagram, Raw };

    virtual ~IcmpSocket() = default;
    virtual Kind kind() const = 0;
    // Sends one echo request to `to` (of the socket's family).
    virtual Result<void> send(const IpAddress& to, int timeToLive, std::uint16_t sequence, std::string_view data) = 0;
    // Waits up to timeoutMs for the next answer to one of this socket's requests. nullopt when
    // the time ran out or stop was requested; an error when the socket failed.
    virtual Result<std::optional<IcmpAnswer>> receive(std::int64_t timeoutMs, std::stop_token stop) = 0;
};

// Opens ICMP echo sockets. A datagram socket is allowed to the groups of the sysctl
// net.ipv4.ping_group_range; without one a raw socket, which needs CAP_NET_RAW.
class IcmpSockets {
public:
    // The error code of open() when the system allows neither kind to this process.
    static constexpr int kNotPermitted = 10013;

    virtual ~IcmpSockets() = default;
    virtual Result<std::unique_ptr<IcmpSocket>> open(IpAddress::Family family) = 0;
};

}  // namespace quibnet
