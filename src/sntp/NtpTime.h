#pragma once

#include <compare>
#include <cstdint>
#include <limits>
#include <span>

#include "platform/Clock.h"

namespace quibnet {

// A span of time in NTP's signed 32.32 fixed point: whole seconds in the high 32 bits, 1/2^32 s
// in the low ones; about ±68 years, to 233 picoseconds.
class NtpDuration {
public:
    static constexpr double kUnitsPerSecond = 4294967296.0;  // 2^32

    constexpr NtpDuration() = default;
    static constexpr NtpDuration fromUnits(std::int64_t units) { return NtpDuration(units); }
    // Truncated towards zero to the nearest unit.
    static NtpDuration fromSeconds(double seconds);
    // Rounded to the nearest unit.
    static NtpDuration fromMicros(std::int64_t micros);

    constexpr std::int64_t units() const { return units_; }
    constexpr double seconds() const { return static_cast<double>(units_) / kUnitsPerSecond; }
    // Rounded to the nearest microsecond.
    std::int64_t micros() const;
    // The most negative span has no positive counterpart: its size is the largest one.
    constexpr NtpDuration abs() const {
        return NtpDuration(units_ >= 0 ? units_ : units_ == kMinUnits ? kMaxUnits : -units_);
    }
    // Half of the sum, without overflow for any two durations.
    static constexpr NtpDuration mean(NtpDuration a, NtpDuration b) {
        return NtpDuration(a.units_ / 2 + b.units_ / 2 + (a.units_ % 2 + b.units_ % 2) / 2);
    }

    // Held at the ends of the range: a server's two timestamps may be any two numbers, so the
    // span between them is any span, and the round trip subtracts it from ours.
    constexpr friend NtpDuration operator-(NtpDuration a, NtpDuration b) {
        std::int64_t units = 0;
        if (__builtin_sub_overflow(a.units_, b.units_, &units)) {
            units = b.units_ < 0 ? kMaxUnits : kMinUnits;
        }
        return NtpDuration(units);
    }
    constexpr friend auto operator<=>(NtpDuration, NtpDuration) = default;

private:
    static constexpr std::int64_t kMinUnits = std::numeric_limits<std::int64_t>::min();
    static constexpr std::int64_t kMaxUnits = std::numeric_limits<std::int64_t>::max();

    constexpr explicit NtpDuration(std::int64_t units) : units_(units) {}
    std::int64_t units_ = 0;
};

// An NTP timestamp: seconds since 1900-01-01 00:00:00 UTC modulo 2^32 (the counter wraps on
// 2036-02-07 06:28:16 UTC, the start of era 1) and a fraction of 1/2^32 s.
//
// The era is not in the timestamp: a date is read in the era nearest to a time the caller knows
// (the local clock), and the difference of two timestamps is taken modulo 2^64 as a signed
// value, which is right across the wrap for any two times less than 68 years apart.
class CNtpTime {
public:
    // Seconds from 1900-01-01 to 1970-01-01.
    static constexpr std::int64_t kUnixEpochSeconds = 2'208'988'800;
    static constexpr std::int64_t kEraSeconds = std::int64_t{1} << 32;

    std::uint32_t seconds = 0;
    std::uint32_t fraction = 0;

    // The pair as one unsigned 64-bit number, seconds high.
    constexpr std::uint64_t value() const { return (std::uint64_t{seconds} << 32) | fraction; }
    static constexpr CNtpTime fromValue(std::uint64_t v) {
        return CNtpTime{static_cast<std::uint32_t>(v >> 32), static_cast<std::uint32_t>(v)};
    }

    // The clock's time now (UTC, to its microsecond).
    static CNtpTime now(const Clock& clock);
    // Microseconds since 1970-01-01 UTC, the fraction rounded to the nearest unit.
    static CNtpTime fromUnixMicros(std::int64_t micros);
    // The time in microseconds since 1970-01-01 UTC, in the era nearest to pivotMicros (a time
    // of the same scale that is known to be within 68 years), rounded to the nearest microsecond.
    std::int64_t toUnixMicros(std::int64_t pivotMicros) const;

    // A UTC calendar time (year, month, day, hour, minute, second, millisecond; the rest is not
    // read); the seconds are kept modulo 2^32. The fraction is the millisecond's entry of a
    // table of round(ms × 2^32 / 1000).
    static CNtpTime fromSystemTime(const CalendarTime& utc);
    // The UTC calendar time in the given era (0: 1900 to 2036, 1: 2036 to 2172), the weekday and
    // the day of the year filled in. The milliseconds are the nearest whole value; a fraction
    // within half a millisecond of the next second is carried into it.
    CalendarTime toSystemTime(int era = 0) const;
    // The era nearest to pivotMicros (microseconds since 1970-01-01 UTC).
    int eraNear(std::int64_t pivotMicros) const;

    // Eight bytes, the seconds then the fraction, each big-endian.
    void toNetwork(std::span<std::uint8_t, 8> out) const;
    static CNtpTime fromNetwork(std::span<const std::uint8_t, 8> in);

    // a − b, modulo 2^64 read as signed: the era of each side does not matter.
    friend NtpDuration operator-(CNtpTime a, CNtpTime b) {
        return NtpDuration::fromUnits(static_cast<std::int64_t>(a.value() - b.value()));
    }
    // Adds (or, for a negative span, subtracts) modulo 2^64.
    friend CNtpTime operator+(CNtpTime t, NtpDuration d) {
        return fromValue(t.value() + static_cast<std::uint64_t>(d.units()));
    }
    // Ordered by seconds, then by fraction, both unsigned.
    friend constexpr auto operator<=>(CNtpTime a, CNtpTime b) { return a.value() <=> b.value(); }
    friend constexpr bool operator==(CNtpTime a, CNtpTime b) { return a.value() == b.value(); }
};

// The fraction of milliseconds 0..999: round(ms × 2^32 / 1000).
std::uint32_t millisecondFraction(int millisecond);

}  // namespace quibnet
