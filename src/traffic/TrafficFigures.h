#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace quibnet {

// A kilobyte is 1024 bytes everywhere: in the hour totals, the daily files, the curve's labels.
inline constexpr std::uint32_t kBytesPerKilobyte = 1024;

// The kilobytes received and sent in the current hour slot: added to every second by the
// sampler, saved and cleared once an hour by the daily files, read back at start.
struct HourTotals {
    std::uint32_t recvKB = 0;
    std::uint32_t sentKB = 0;
    friend bool operator==(const HourTotals&, const HourTotals&) = default;
};

// The traffic figures of the main window. The counters of Linux are 64-bit, so the baselines
// are too; the per-second figures and the totals keep their 32-bit range and stop at its top
// instead of wrapping.
struct TrafficFigures {
    std::uint64_t recvBase = 0;    // receive counter at the previous sample; 0: not yet taken
    std::uint64_t sentBase = 0;    // send counter at the previous sample; 0: not yet taken
    std::uint32_t recvPerSec = 0;  // bytes received between the last two samples
    std::uint32_t sentPerSec = 0;
    std::uint32_t recvMaxPerSec = 0;  // the highest recvPerSec seen
    std::uint32_t sentMaxPerSec = 0;
    HourTotals hour;
    std::uint64_t nbRecvBase = 0;  // the SMB client's counters at the previous sample; 0: not yet taken
    std::uint64_t nbSentBase = 0;
};

// The last minute, one entry per second of the clock: entry s holds the bytes counted by the
// last tick that fell on second s. Fixed size, indexed by the clock, so nothing moves or grows.
inline constexpr std::size_t kRingSeconds = 60;
using TrafficRing = std::array<std::uint32_t, kRingSeconds>;

struct TrafficRings {
    TrafficRing recv{};  // bytes received per second
    TrafficRing sent{};  // bytes sent per second
};

}  // namespace quibnet
