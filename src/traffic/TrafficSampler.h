#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

#include "platform/Clock.h"
#include "platform/Dialer.h"
#include "platform/InterfaceCounters.h"
#include "traffic/TrafficFigures.h"

namespace quibnet {

class SupportLibrary;

// The SMB client's cumulative bytes received and sent (the file and printer sharing traffic of
// the local network), or nullopt when they cannot be had this second.
using NetBiosStats = std::function<std::optional<std::pair<std::uint64_t, std::uint64_t>>()>;

// GetNetBiosStats of the support library, looked up at each call so that a library released by
// the close-down is never called; nullopt while the function is absent. The library must
// outlive the result.
NetBiosStats netBiosStatsOf(const SupportLibrary& library);

// What the sampler reads. Null or empty members are absent: nothing counted on the dial-up
// path, counters of 0 on the router/LAN path, no correction.
struct TrafficSources {
    const Clock& clock;
    Dialer* dialer = nullptr;                        // dial-up: the connection's statistics
    InterfaceCounters* interfaceCounters = nullptr;  // router/LAN: NICINDEX's counters
    NetBiosStats netBiosStats{};                     // router/LAN: traffic taken away
};

// The settings the sampler uses, from each settings load.
struct TrafficSettings {
    unsigned nicIndex = 0;       // NETWORK/NICINDEX
    bool noNetBiosStats = true;  // NETWORK/NONETBIOSSTATS: take the SMB traffic away
    bool offNetwork = false;     // MISCELLANEOUS/OFFNETWORK: the low-traffic rule is on
    int offReason = 0;           // MISCELLANEOUS/OFFREASON: 0 down, 1 up, 2 either, 3 both
};

// The bytes of the last minute, summed over the two rings (64-bit: a fast link's minute does
// not fit in 32 bits, and a sum that wrapped would look quiet).
struct LowTrafficSums {
    std::uint64_t down = 0;
    std::uint64_t up = 0;
};

// What one tick changed, for the engine to show in the order of a sample: the connection line
// and the tooltip, then the download and upload lines with the gauges, then the low-traffic
// action. The system line is rebuilt at every tick.
struct TrafficTick {
    // Dial-up path: the connection's statistics were read; its connect duration.
    std::optional<std::uint64_t> connectDurationMs;
    // A sample was counted: the download and upload lines, the gauges and the curve window's
    // copies of the rates are due.
    bool counted = false;
    // The low-traffic rule fired with these sums: log them, set actionKind to keys::kActionPowerOff,
    // then PerformScheduledAction.
    std::optional<LowTrafficSums> lowTraffic;
};

// The one-second traffic sample: turns cumulative counters into the bytes of each second, the
// maxima, the hour totals and the two rings. Runs on the engine thread (timer 2000).
//
// A counter below its baseline means the counters started again (a link dialled anew, a
// statistics reset): it is never taken for a huge second. The dial-up path then counts nothing
// and keeps its baselines until they are cleared (link-down, settings load, reset command) or
// both counters are back above them, so no second ever counts more than the link carried in
// it; the router/LAN path takes the current counters as new baselines and loses that second.
// Deltas are computed in 64 bits; a second of more than 4 GiB counts as 4 GiB - 1.
// A tick counts one second however late the timer was: no elapsed time is measured.
//
// The counting path reads the counters (two preads on the router/LAN path) and allocates
// nothing; the texts are built by the engine from the figures (TrafficTexts.h).
class TrafficSampler {
public:
    explicit TrafficSampler(TrafficSources sources);

    // The settings load: new settings, and the baselines and rates start again (the maxima,
    // the hour totals and the rings stay).
    void LoadSettings(const TrafficSettings& settings);
    // The link went down: the baselines and the rates become 0 (the maxima, the hour totals
    // and the rings stay), so the next link's first tick counts 0.
    void OnLinkDown();

    // One tick of timer 2000 on the dial-up path: the statistics of connection conn (0: none).
    TrafficTick SampleRasTraffic(ConnHandle conn);
    // One tick of timer 2000 on the router/LAN path: interface NICINDEX, less the SMB traffic.
    TrafficTick SampleLanTraffic();
    // The low-traffic rule over the rings as they stand (entries never written are 0); run by
    // every tick while MISCELLANEOUS/OFFNETWORK is on. Fires with the sums, at most once a call.
    std::optional<LowTrafficSums> CheckLowTraffic() const;
    // The reset command once confirmed (the engine asks, and only with a connection): the
    // maxima and the baselines start again and the connection's own counters are cleared.
    // The hour totals, the rings and the rates stay.
    void ResetTrafficStats(ConnHandle conn);

    const TrafficFigures& figures() const { return figures_; }
    const TrafficRings& rings() const { return rings_; }
    const TrafficSettings& settings() const { return settings_; }
    // Loaded at start and saved, checkpointed and cleared by the daily files.
    HourTotals& hourTotals() { return figures_.hour; }

private:
    void countSample(std::uint64_t recvPerSec, std::uint64_t sentPerSec, const ByteCounters& counters);
    std::pair<std::uint64_t, std::uint64_t> netBiosDeltas();
    void finishTick(TrafficTick& tick);

    TrafficSources sources_;
    TrafficSettings settings_;
    TrafficFigures figures_;
    TrafficRings rings_;
};

}  // namespace quibnet
