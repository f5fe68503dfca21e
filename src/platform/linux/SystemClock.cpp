#include "platform/linux/SystemClock.h"

#include <time.h>

#include <condition_variable>
#include <mutex>

namespace quibnet {

namespace {

std::int64_t readMs(clockid_t id) {
    timespec ts{};
    // These clocks exist on every kernel we run on; clock_gettime cannot fail for them.
    clock_gettime(id, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

}  // namespace

Clock::SystemTime SystemClock::utcNow() const {
    return SystemTime(std::chrono::milliseconds(readMs(CLOCK_REALTIME)));
}

std::int64_t SystemClock::utcNowMicros() const {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
}

CalendarTime SystemClock::localTime(std::time_t t) const {
    tzset();
    std::tm tm{};
    CalendarTime out;
    if (localtime_r(&t, &tm) == nullptr) {
        return out;  // beyond what the C library can represent: the epoch
    }
    out.year = tm.tm_year + 1900;
    out.month = tm.tm_mon + 1;
    out.day = tm.tm_mday;
    out.hour = tm.tm_hour;
    out.minute = tm.tm_min;
    out.second = tm.tm_sec;
    out.weekday = tm.tm_wday;
    out.yearDay = tm.tm_yday;
    out.utcOffsetMinutes = static_cast<int>(tm.tm_gmtoff / 60);
    return out;
}

std::int64_t SystemClock::monotonicMs() const {
    return readMs(CLOCK_MONOTONIC);
}

std::int64_t SystemClock::sinceBootMs() const {
    return readMs(CLOCK_BOOTTIME);
}

bool SystemClock::sleepFor(std::int64_t ms, std::stop_token stop) const {
    if (ms <= 0) {
        return !stop.stop_requested();
    }
    // A private mutex and condition per wait: the stop token's callback is what wakes it.
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    wake.wait_for(lock, stop, std::chrono::milliseconds(ms), [] { return false; });
    return !stop.stop_requested();
}

}  // namespace quibnet
