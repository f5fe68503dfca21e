#include "traffic/TrafficSampler.h"

#include <chrono>
#include <limits>

#include "platform/SupportLibrary.h"

namespace quibnet {

namespace {

// The quiet threshold of the low-traffic rule: under 10000 bytes in the last 60 seconds
// (the configuration page speaks of 10 Ko/min).
constexpr std::uint64_t kQuietBytesPerMinute = 10000;

enum OffReason : int { kWatchDown = 0, kWatchUp = 1, kWatchEither = 2, kWatchBoth = 3 };

constexpr std::uint32_t kMaxFigure = std::numeric_limits<std::uint32_t>::max();

std::uint32_t saturated(std::uint64_t value) {
    return value > kMaxFigure ? kMaxFigure : static_cast<std::uint32_t>(value);
}

void addSaturating(std::uint32_t& total, std::uint32_t add) {
    total = add > kMaxFigure - total ? kMaxFigure : total + add;
}

std::uint64_t sum(const TrafficRing& ring) {
    std::uint64_t total = 0;
    for (const std::uint32_t bytes : ring) {
        total += bytes;
    }
    return total;
}

// The second (0..59) of the local clock. Every time zone in use is a whole number of minutes
// away from UTC, so it is the second of UTC: no time-zone look-up (which stats /etc/localtime)
// in a path that runs every second.
std::size_t ringIndexOf(const Clock& clock) {
    const auto seconds = std::chrono::floor<std::chrono::seconds>(clock.utcNow()).time_since_epoch().count();
    const auto ring = static_cast<std::int64_t>(kRingSeconds);
    return static_cast<std::size_t>(((static_cast<std::int64_t>(seconds) % ring) + ring) % ring);
}

// The bytes a cumulative counter moved since its baseline; a baseline of 0 is taken first.
// A counter found below its baseline started again from 0, so what it holds is what it moved.
std::uint64_t deltaOf(std::uint64_t current, std::uint64_t& base) {
    if (base == 0) {
        base = current;
    }
    const std::uint64_t delta = current >= base ? current - base : current;
    base = current;
    return delta;
}

}  // namespace

NetBiosStats netBiosStatsOf(const SupportLibrary& library) {
    return [&library]() -> std::optional<std::pair<std::uint64_t, std::uint64_t>> {
        const auto& getNetBiosStats = library.functions().getNetBiosStats;
        if (!getNetBiosStats) {
            return std::nullopt;
        }
        unsigned long long received = 0;
        unsigned long long sent = 0;
        if (getNetBiosStats(&received, &sent) == 0) {
            return std::nullopt;
        }
        return std::pair<std::uint64_t, std::uint64_t>(received, sent);
    };
}

TrafficSampler::TrafficSampler(TrafficSources sources) : sources_(std::move(sources)) {}

void TrafficSampler::LoadSettings(const TrafficSettings& settings) {
    settings_ = settings;
    figures_.recvBase = 0;
    figures_.sentBase = 0;
    figures_.recvPerSec = 0;
    figures_.sentPerSec = 0;
    figures_.nbRecvBase = 0;
    figures_.nbSentBase = 0;
}

void TrafficSampler::OnLinkDown() {
    figures_.recvBase = 0;
    figures_.sentBase = 0;
    figures_.recvPerSec = 0;
    figures_.sentPerSec = 0;
}

TrafficTick TrafficSampler::SampleRasTraffic(ConnHandle conn) {
    TrafficTick tick;
    if (sources_.dialer != nullptr && conn != 0) {
        const Result<LinkStatistics> stats = sources_.dialer->statistics(conn);
        if (stats) {
            tick.connectDurationMs = stats->connectDurationMs;
            const ByteCounters counters{stats->bytesReceived, stats->bytesSent};
            if (figures_.recvBase == 0) {
                figures_.recvBase = counters.received;
            }
            if (figures_.sentBase == 0) {
                figures_.sentBase = counters.sent;
            }
            // Below a baseline: the counters started again. Nothing is counted and the
            // baselines stay until they are cleared or passed again.
            if (counters.received >= figures_.recvBase && counters.sent >= figures_.sentBase) {
                countSample(counters.received - figures_.recvBase, counters.sent - figures_.sentBase, counters);
                tick.counted = true;
            }
        }
        // Statistics that cannot be read: nothing counted, the baselines untouched.
    }
    finishTick(tick);
    return tick;
}

TrafficTick TrafficSampler::SampleLanTraffic() {
    TrafficTick tick;
    ByteCounters counters;  // a failed read counts as counters of 0
    if (sources_.interfaceCounters != nullptr) {
        const Result<ByteCounters> read = sources_.interfaceCounters->read(settings_.nicIndex);
        if (read) {
            counters = *read;
        }
    }
    if (figures_.recvBase == 0) {
        figures_.recvBase = counters.received;
    }
    if (figures_.sentBase == 0) {
        figures_.sentBase = counters.sent;
    }
    if (counters.received < figures_.recvBase || counters.sent < figures_.sentBase) {
        // The counters started again (or could not be read): start from them, count nothing.
        figures_.recvBase = counters.received;
        figures_.sentBase = counters.sent;
    } else {
        const auto [nbRecv, nbSent] = netBiosDeltas();
        const std::uint64_t recv = counters.received - figures_.recvBase;
        const std::uint64_t sent = counters.sent - figures_.sentBase;
        // SMB traffic above the interface's (the two are not read at the same instant)
        // counts 0, never a negative second.
        countSample(recv > nbRecv ? recv - nbRecv : 0, sent > nbSent ? sent - nbSent : 0, counters);
        tick.counted = true;
    }
    finishTick(tick);
    return tick;
}

std::pair<std::uint64_t, std::uint64_t> TrafficSampler::netBiosDeltas() {
    if (!settings_.noNetBiosStats || !sources_.netBiosStats) {
        return {0, 0};
    }
    const auto stats = sources_.netBiosStats();
    if (!stats) {
        return {0, 0};  // the baselines stay
    }
    return {deltaOf(stats->first, figures_.nbRecvBase), deltaOf(stats->second, figures_.nbSentBase)};
}

void TrafficSampler::countSample(std::uint64_t recvPerSec, std::uint64_t sentPerSec, const ByteCounters& counters) {
    figures_.recvPerSec = saturated(recvPerSec);
    figures_.sentPerSec = saturated(sentPerSec);
    // The remainder of each second is dropped, not carried: 1000 bytes a second add nothing.
    addSaturating(figures_.hour.recvKB, figures_.recvPerSec / kBytesPerKilobyte);
    addSaturating(figures_.hour.sentKB, figures_.sentPerSec / kBytesPerKilobyte);
    if (figures_.recvPerSec > figures_.recvMaxPerSec) {
        figures_.recvMaxPerSec = figures_.recvPerSec;
    }
    if (figures_.sentPerSec > figures_.sentMaxPerSec) {
        figures_.sentMaxPerSec = figures_.sentPerSec;
    }
    // The raw counters, before the SMB correction.
    figures_.recvBase = counters.received;
    figures_.sentBase = counters.sent;
}

void TrafficSampler::finishTick(TrafficTick& tick) {
    // Counted or not, the second gets the last counted figures (0 after a link-down).
    const std::size_t s = ringIndexOf(sources_.clock);
    rings_.recv[s] = figures_.recvPerSec;
    rings_.sent[s] = figures_.sentPerSec;
    tick.lowTraffic = CheckLowTraffic();
}

std::optional<LowTrafficSums> TrafficSampler::CheckLowTraffic() const {
    if (!settings_.offNetwork) {
        return std::nullopt;
    }
    const LowTrafficSums sums{sum(rings_.recv), sum(rings_.sent)};
    const bool quietDown = sums.down < kQuietBytesPerMinute;
    const bool quietUp = sums.up < kQuietBytesPerMinute;
    bool fires = false;
    switch (settings_.offReason) {
        case kWatchDown:
            fires = quietDown;
            break;
        case kWatchUp:
            fires = quietUp;
            break;
        case kWatchEither:
            fires = quietDown || quietUp;
            break;
        case kWatchBoth:
            fires = quietDown && quietUp;
            break;
        default:
            break;  // any other direction never fires
    }
    return fires ? std::optional<LowTrafficSums>(sums) : std::nullopt;
}

void TrafficSampler::ResetTrafficStats(ConnHandle conn) {
    figures_.recvMaxPerSec = 0;
    figures_.sentMaxPerSec = 0;
    figures_.recvBase = 0;
    figures_.sentBase = 0;
    if (sources_.dialer != nullptr && conn != 0) {
        (void)sources_.dialer->clearStatistics(conn);  // its outcome changes nothing here
    }
}

}  // namespace quibnet
