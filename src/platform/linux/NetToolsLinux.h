#pragma once

#include "platform/linux/IcmpSocketLinux.h"
#include "platform/linux/NameResolverLinux.h"
#include "platform/linux/TcpTableLinux.h"

namespace quibnet {

// The system's side of the network tools, as the front ends and the headless commands use it.
struct NetToolsLinux {
    NameResolverLinux resolver;
    IcmpSocketsLinux icmp;
    TcpTableLinux tcpTable;
};

}  // namespace quibnet
