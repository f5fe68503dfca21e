#pragma once

#include "platform/Icmp.h"

namespace quibnet {

// ICMP echo sockets of the kernel. open() tries an ICMP datagram socket first
// (socket(AF_INET, SOCK_DGRAM, IPPROTO_ICMP), allowed to the groups of net.ipv4.ping_group_range;
// the kernel sets the echo identifier and the checksum, and the answers of routers come through
// IP_RECVERR on the error queue), then a raw socket (CAP_NET_RAW; every ICMP message of the
// host arrives there and ours are picked by identifier). Neither: IcmpSockets::kNotPermitted.
class IcmpSocketsLinux final : public IcmpSockets {
public:
    enum class Allow { DatagramThenRaw, DatagramOnly, RawOnly };
    explicit IcmpSocketsLinux(Allow allow = Allow::DatagramThenRaw) : allow_(allow) {}

    Result<std::unique_ptr<IcmpSocket>> open(IpAddress::Family family) override;

private:
    Allow allow_;
};

}  // namespace quibnet
