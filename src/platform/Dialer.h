#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "platform/Result.h"

namespace quibnet {

// A handle of an active dial-up connection; 0 means none. Backends choose their own values
// (NetworkManager: a number kept per active-connection object path; pppd: the pid of pppd).
using ConnHandle = std::uint64_t;

struct ActiveConnection {
    ConnHandle handle = 0;
    std::string entryName;   // the profile or peer the connection was made from
    std::string deviceType;  // e.g. "ppp", "pppoe", "modem", "ethernet"
    std::string deviceName;  // e.g. "ppp0"
};

enum class ConnStatus { Connected, NotConnected, InvalidHandle };

// The IPv4 projection of a connection: our address and the server's (the peer's).
struct Projection {
    std::string localAddress;
    std::string serverAddress;
};

// The statistics record. Linux interface counters stand in for the modem-level figures:
// bytes from rx_bytes/tx_bytes, frames from rx_packets/tx_packets, CRC errors from
// rx_crc_errors, framing errors from rx_frame_errors, buffer overruns from rx_over_errors,
// hardware overruns from rx_fifo_errors, alignment errors from rx_length_errors, time-outs
// from tx_aborted_errors + tx_carrier_errors. Compression ratios have no counterpart: 0.
struct LinkStatistics {
    std::uint64_t bytesReceived = 0;
    std::uint64_t bytesSent = 0;
    std::uint64_t framesReceived = 0;
    std::uint64_t framesSent = 0;
    std::uint64_t crcErrors = 0;
    std::uint64_t framingErrors = 0;
    std::uint64_t bufferOverrunErrors = 0;
    std::uint64_t hardwareOverrunErrors = 0;
    std::uint64_t alignmentErrors = 0;
    std::uint64_t timeoutErrors = 0;
    std::uint32_t bitsPerSecond = 0;
    std::uint32_t inputCompressionRatio = 0;
    std::uint32_t outputCompressionRatio = 0;
    std::uint64_t connectDurationMs = 0;
};

// The dial-up layer: what the link supervisor, the settings load, the traffic sampler and the
// configuration pages ask of the system's connection manager.
class Dialer {
public:
    virtual ~Dialer() = default;

    // The names of the saved entries (NetworkManager profiles, pppd peers).
    virtual Result<std::vector<std::string>> entries() = 0;
    virtual Result<std::vector<ActiveConnection>> activeConnections() = 0;
    virtual ConnStatus status(ConnHandle handle) = 0;
    // Dials synchronously; returns 0 with the new handle in `handle`, or an error code
    // (errorText gives its meaning). The password lives in memory for this call only.
    // A stop request ends the wait early with an error code.
    virtual int dial(const std::string& entry, const std::string& user, const std::string& password, ConnHandle& handle,
                     std::stop_token stop) = 0;
    virtual Result<void> hangUp(ConnHandle handle) = 0;
    virtual std::string errorText(int code) = 0;
    virtual Result<Projection> projection(ConnHandle handle) = 0;
    virtual Result<LinkStatistics> statistics(ConnHandle handle) = 0;
    // Clearing keeps a baseline in our layer: the kernel's counters cannot be cleared.
    virtual Result<void> clearStatistics(ConnHandle handle) = 0;
};

}  // namespace quibnet
