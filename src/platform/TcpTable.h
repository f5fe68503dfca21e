#pragma once

#include <cstdint>
#include <vector>

#include "platform/IpAddress.h"
#include "platform/Result.h"

namespace quibnet {

// One TCP socket of the system's table, both families.
struct TcpRow {
    IpAddress localAddress;
    std::uint16_t localPort = 0;
    IpAddress remoteAddress;
    std::uint16_t remotePort = 0;
    int kernelState = 0;  // the kernel's TCP state number (TCP_ESTABLISHED = 1 ... TCP_NEW_SYN_RECV = 12)

    friend bool operator==(const TcpRow&, const TcpRow&) = default;
};

// The kernel's TCP state numbers (include/net/tcp_states.h).
namespace tcpstate {
inline constexpr int kEstablished = 1;
inline constexpr int kSynSent = 2;
inline constexpr int kSynRecv = 3;
inline constexpr int kFinWait1 = 4;
inline constexpr int kFinWait2 = 5;
inline constexpr int kTimeWait = 6;
inline constexpr int kClose = 7;
inline constexpr int kCloseWait = 8;
inline constexpr int kLastAck = 9;
inline constexpr int kListen = 10;
inline constexpr int kClosing = 11;
inline constexpr int kNewSynRecv = 12;
}  // namespace tcpstate

// The system's TCP table: every socket of both families, in no particular order.
class TcpTableReader {
public:
    virtual ~TcpTableReader() = default;
    virtual Result<std::vector<TcpRow>> read() const = 0;
};

}  // namespace quibnet
