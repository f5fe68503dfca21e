#pragma once

#include "platform/Udp.h"

namespace quibnet {

// Datagram sockets of the kernel: an unconnected socket of the peer's family, a poll of the
// socket and of an eventfd that a stop request makes readable.
class UdpLinux final : public Udp {
public:
    Result<std::unique_ptr<UdpSocket>> open(const std::string& host, std::uint16_t port) override;
};

}  // namespace quibnet
