#pragma once

#include "platform/Clock.h"

namespace quibnet {

// The machine's clocks: CLOCK_REALTIME, CLOCK_MONOTONIC, CLOCK_BOOTTIME and the local time zone.
// Holds no state, so one instance may be shared by every thread.
class SystemClock final : public Clock {
public:
    SystemTime utcNow() const override;
    std::int64_t utcNowMicros() const override;
    // Re-reads TZ at each call, so a change of time zone shows in the next event line.
    CalendarTime localTime(std::time_t t) const override;
    std::int64_t monotonicMs() const override;
    std::int64_t sinceBootMs() const override;
    bool sleepFor(std::int64_t ms, std::stop_token stop) const override;
};

}  // namespace quibnet
