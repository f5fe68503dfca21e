#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "platform/Result.h"

namespace quibnet {

// An address and port as numbers: "192.0.2.1" or "2001:db8::1", and the port.
struct UdpEndpoint {
    std::string address;
    std::uint16_t port = 0;
    bool operator==(const UdpEndpoint&) const = default;
};

// "192.0.2.1:123", "[2001:db8::1]:123".
std::string endpointText(const UdpEndpoint& endpoint);

struct Datagram {
    std::vector<std::uint8_t> bytes;
    UdpEndpoint from;
};

// One datagram socket aimed at one peer, for a question-and-answer exchange. It is not
// connected: whatever reaches its port is received, and the caller decides from `from` whether
// it is the peer's. One thread at a time; closed when the object goes.
class UdpSocket {
public:
    virtual ~UdpSocket() = default;

    // The peer that open() resolved.
    virtual const UdpEndpoint& peer() const = 0;
    // Sends one datagram to the peer.
    virtual Result<void> send(std::span<const std::uint8_t> bytes) = 0;
    // Waits at most timeoutMs for one datagram and reads up to maxBytes of it (the rest of a
    // longer one is dropped). Fails with ETIMEDOUT when none came in time, ECANCELED at once on
    // a stop request.
    virtual Result<Datagram> receive(std::size_t maxBytes, std::int64_t timeoutMs, std::stop_token stop) = 0;
};

class Udp {
public:
    virtual ~Udp() = default;
    // A socket for host (a name, or a numeric IPv4 or IPv6 address, used without a look-up) and
    // port. A name is resolved by the system's resolver, the first address kept.
    virtual Result<std::unique_ptr<UdpSocket>> open(const std::string& host, std::uint16_t port) = 0;
};

}  // namespace quibnet
