#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include "platform/Clock.h"
#include "platform/ClockSetter.h"
#include "platform/Udp.h"
#include "sntp/SntpClient.h"

namespace quibnet {

// Offsets of an hour or more either way are not applied: such a clock is set by hand.
inline constexpr std::int64_t kMaxAppliedOffsetSeconds = 3600;

// "System time offset : 0.002345 s", "Round-trip delay : 0.000120 s".
inline constexpr const char* kSecondsLineFormat = "%s : %f s";
// "Failed to synchronize system time : timedated: Access denied".
inline constexpr const char* kReasonLineFormat = "%s : %s";

// One synchronisation, as the engine starts it: copies of what the worker needs.
struct TimeSyncRequest {
    int language = 1;  // 0 French, 1 English
    std::string server;
    std::uint16_t port = kNtpPort;
    // Returns once the link can be used, or on stop; empty: at once.
    std::function<void(std::stop_token)> waitForLink;
};

// What the workers use; everything here outlives them.
struct TimeSyncDeps {
    const Clock& clock;
    Udp& udp;
    ClockSetter& clockSetter;
    // One event line, sent to whoever shows them (the engine's blocking send, or the console).
    std::function<void(std::string_view)> logLine;
};

enum class TimeSyncOutcome { Stopped, NotReceived, Rejected, OffsetTooLarge, SetFailed, Set };

// The line of a query that gave no time (none for Stopped).
std::string failureLine(const SntpFailure& failure, int language);

// The clock synchronisation worker, on the calling thread: says it starts, waits for the link,
// makes one exchange, logs the offset and the round trip, and steps the clock by the offset when
// it is under an hour. Every outcome is an event line in the request's language.
TimeSyncOutcome TimeSyncThread(std::unique_ptr<TimeSyncRequest> request, const TimeSyncDeps& deps,
                               std::stop_token stop);

}  // namespace quibnet
