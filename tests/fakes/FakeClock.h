#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/Clock.h"

namespace quibnet::test {

// A clock that moves only when the test (or a sleeping worker) moves it. Local time is UTC plus
// a fixed offset, computed here without the C library's time zones, so results never depend on
// the machine's TZ. Thread-safe: workers sleep on it while the test reads and moves it.
//
// Starts at 2020-01-01 00:00:00.000 UTC, offset 0 (with no change of offset unless one is set), with the monotonic tick
// at 1'000'000 ms and an hour since boot (neither starts at 0, which code might take for "never").
class FakeClock final : public Clock {
public:
    static constexpr std::int64_t kStartUtcMs = 1'577'836'800'000;  // 2020-01-01T00:00:00Z
    static constexpr std::int64_t kStartMonotonicMs = 1'000'000;
    static constexpr std::int64_t kStartSinceBootMs = 3'600'000;

    SystemTime utcNow() const override;
    CalendarTime localTime(std::time_t t) const override;
    std::int64_t monotonicMs() const override;
    std::int64_t sinceBootMs() const override;
    // Returns false at once, time unmoved, when stop is requested already; otherwise moves every
    // clock by ms, records the wait, calls the sleep hook and returns true without waiting.
    bool sleepFor(std::int64_t ms, std::stop_token stop) const override;

    // Moves UTC, the monotonic tick and the time since boot together.
    void advance(std::int64_t ms);
    // Sets the wall clock only (as a clock synchronisation does): the monotonic tick stays.
    void setUtc(SystemTime t);
    void setUtcMs(std::int64_t msSinceEpoch);
    // Sets the wall clock so that local time reads this (milliseconds 0). With a change of
    // offset, the offset before it, unless that reading falls after the change.
    void setLocal(int year, int month, int day, int hour, int minute, int second);
    void setUtcOffsetMinutes(int minutes);
    // The offset that utcNow() reads under now.
    int utcOffsetMinutes() const;
    // A zone with one change of offset, as daylight saving time makes: from the UTC instant
    // atEpochSeconds on, local time is UTC plus minutesAfter; before it, the offset set by
    // setUtcOffsetMinutes. (Paris falls back on 2024-10-27 at 01:00 UTC from +120 to +60.)
    void setUtcOffsetChange(std::int64_t atEpochSeconds, int minutesAfter);
    // The offset in force at t.
    int utcOffsetMinutesAt(std::time_t t) const;
    void setSinceBootMs(std::int64_t ms);

    // Every sleepFor that went through, in order (milliseconds asked).
    std::vector<std::int64_t> sleeps() const;
    // Called after each sleepFor that went through, outside the clock's lock, with the ms asked:
    // lets a test change the world while a worker waits (the link comes up, a stop is requested).
    void setSleepHook(std::function<void(std::int64_t ms)> hook);

private:
    mutable std::mutex mutex_;
    mutable std::int64_t utcMs_ = kStartUtcMs;
    mutable std::int64_t monotonicMs_ = kStartMonotonicMs;
    mutable std::int64_t sinceBootMs_ = kStartSinceBootMs;
    int offsetMinutes_ = 0;
    std::optional<std::pair<std::int64_t, int>> offsetChange_;  // from that UTC second on, that offset
    mutable std::vector<std::int64_t> sleeps_;
    std::function<void(std::int64_t)> hook_;
};

// Calendar arithmetic of the proleptic Gregorian calendar, for tests that build expected times.
std::int64_t daysFromCivil(int year, int month, int day);
// Seconds since the epoch of a UTC calendar time.
std::int64_t epochSecondsOf(int year, int month, int day, int hour, int minute, int second);
// Broken-down UTC of seconds since the epoch (utcOffsetMinutes 0, millisecond 0).
CalendarTime civilOf(std::int64_t epochSeconds);

}  // namespace quibnet::test
