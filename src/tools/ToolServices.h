#pragma once

#include <filesystem>

#include "platform/Clock.h"
#include "platform/Icmp.h"
#include "platform/MainThread.h"
#include "platform/NameResolver.h"
#include "platform/TcpTable.h"

namespace quibnet {

// What the network tools' windows work with; the front end owns each and keeps it alive longer
// than every window.
struct ToolServices {
    MainThread& mainThread;  // the workers' reports reach the windows through it
    const Clock& clock;
    const NameResolver& resolver;
    IcmpSockets& icmp;
    const TcpTableReader& tcpTable;
    std::filesystem::path settingsIni;  // MISCELLANEOUS/WHOISSERVER is read at each query
};

}  // namespace quibnet
