#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <stop_token>

namespace quibnet {

// Broken-down local time, as the event lines, file names and status records print it.
struct CalendarTime {
    int year = 1970;  // four digits
    int month = 1;    // 1..12
    int day = 1;      // 1..31
    int hour = 0;     // 0..23
    int minute = 0;   // 0..59
    int second = 0;   // 0..60
    int millisecond = 0;
    int weekday = 4;           // 0 Sunday .. 6 Saturday
    int yearDay = 0;           // 0..365
    int utcOffsetMinutes = 0;  // local time minus UTC at that moment (+120 in Paris in summer)
};

// Every reading of time goes through this interface so that tests drive time themselves.
class Clock {
public:
    using SystemTime = std::chrono::time_point<std::chrono::system_clock, std::chrono::milliseconds>;

    virtual ~Clock() = default;

    // UTC wall-clock time with milliseconds.
    virtual SystemTime utcNow() const = 0;
    // The same in microseconds since the epoch, for the clock synchronisation's timestamps; a
    // clock without a finer reading gives its milliseconds.
    virtual std::int64_t utcNowMicros() const { return utcNow().time_since_epoch().count() * 1000; }
    // Local time of a calendar time (seconds since the epoch, as time_t).
    virtual CalendarTime localTime(std::time_t t) const = 0;
    // A monotonic tick in milliseconds, for measuring intervals; never goes back.
    virtual std::int64_t monotonicMs() const = 0;
    // Time since boot, suspend included (CLOCK_BOOTTIME), in milliseconds.
    virtual std::int64_t sinceBootMs() const = 0;
    // Waits for ms milliseconds or until stop is requested. Returns false when it ended early
    // because of the stop request (or stop was requested already), true when the whole time went by.
    // Const so that workers can wait on the engine's const Clock&; the real clock changes nothing.
    virtual bool sleepFor(std::int64_t ms, std::stop_token stop) const = 0;

    // Helpers built on the above.
    std::time_t nowSeconds() const {
        return static_cast<std::time_t>(
            std::chrono::duration_cast<std::chrono::seconds>(utcNow().time_since_epoch()).count());
    }
    CalendarTime localNow() const {
        const auto now = utcNow();
        CalendarTime t = localTime(nowSecondsOf(now));
        t.millisecond = static_cast<int>(now.time_since_epoch().count() % 1000);
        return t;
    }

private:
    static std::time_t nowSecondsOf(SystemTime t) {
        return static_cast<std::time_t>(std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count());
    }
};

}  // namespace quibnet
