/*
 * Converts NTP's 32.32 fixed-point times and spans to and from microseconds, calendar dates and
 * network bytes, in integers except where seconds come as a double. Unix times are split by floor
 * division, so a time before 1970 still has a fraction that counts forward. Making a timestamp
 * drops the era; reading one back needs it again, either found from a pivot time or given by the
 * caller. Calendar dates pass through Julian day numbers, and the static_asserts check the table
 * and both day formulas at compile time.
 */
#include "sntp/NtpTime.h"

#include <array>
#include <cmath>

namespace quibnet {
namespace {

constexpr std::int64_t kMicrosPerSecond = 1'000'000;
constexpr std::int64_t kSecondsPerDay = 86'400;
constexpr std::uint64_t kUnitsPerSecond = std::uint64_t{1} << 32;
// The Julian day number of 1900-01-01.
constexpr std::int64_t kJdn1900 = 2'415'021;

constexpr std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    // Division in C++ truncates towards zero, so one is taken off when there is a remainder and
    // the signs differ: floorDiv(-1, 1'000'000) is -1, not 0.
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

constexpr std::array<std::uint32_t, 1000> makeMillisecondTable() {
    std::array<std::uint32_t, 1000> table{};
    for (std::uint64_t ms = 0; ms < table.size(); ++ms) {
        // Adding 500 before the division rounds to nearest: 2 ms is 8'589'934.592 units and
        // becomes 8'589'935.
        table[ms] = static_cast<std::uint32_t>((ms * kUnitsPerSecond + 500) / 1000);
    }
    return table;
}
constexpr std::array<std::uint32_t, 1000> kMillisecondFractions = makeMillisecondTable();
static_assert(kMillisecondFractions[1] == 4'294'967);
static_assert(kMillisecondFractions[2] == 8'589'935);
static_assert(kMillisecondFractions[500] == 2'147'483'648);
static_assert(kMillisecondFractions[999] == 4'290'672'329);

// The Julian day number of a Gregorian date, counting the year from March so that the leap day
// is the last day of the year.
constexpr std::int64_t julianDay(std::int64_t year, std::int64_t month, std::int64_t day) {
    const std::int64_t a = month < 3 ? 1 : 0;
    const std::int64_t y = year - a;
    const std::int64_t m = month - 3 + 12 * a;  // 0 for March .. 11 for February
    // 400 years have 146'097 days and four years 1461. (153 * m + 2) / 5 is the number of days
    // before month m: 31 for April (m = 1), 61 for May (m = 2). For 1900-01-01, y is 1899 and m is
    // 10, and the sum is 657'436 + 36'159 + 306 + 1 + 1'721'119 = 2'415'021.
    return (146'097 * floorDiv(y, 100)) / 4 + (1461 * (y - 100 * floorDiv(y, 100))) / 4 + (153 * m + 2) / 5 + day +
           1'721'119;
}
static_assert(julianDay(1900, 1, 1) == kJdn1900);
static_assert(julianDay(1970, 1, 1) == 2'440'588);

struct Date {
    std::int64_t year, month, day;
};

// The inverse of julianDay.
constexpr Date dateOfJulianDay(std::int64_t jdn) {
    // This is 4n − 1, where n counts days from 1 on March 1 of year 0. The quarter-day scale lets
    // the integer divisions below place the leap days.
    const std::int64_t t = 4 * jdn - 6'884'477;
    const std::int64_t century = floorDiv(t, 146'097);
    const std::int64_t dayOfCentury = (t - century * 146'097) / 4;
    const std::int64_t u = 4 * dayOfCentury + 3;
    const std::int64_t yearOfCentury = u / 1461;
    const std::int64_t dayOfYear = (u % 1461) / 4;
    const std::int64_t v = 5 * dayOfYear + 2;
    const std::int64_t m = v / 153;  // 0 for March
    const std::int64_t day = (v % 153) / 5 + 1;
    std::int64_t year = 100 * century + yearOfCentury;
    std::int64_t month = m + 3;
    // January and February (m = 10 and 11) end a year counted from March, so they belong to the
    // next calendar year.
    if (month > 12) {
        month -= 12;
        ++year;
    }
    return Date{year, month, day};
}
static_assert(dateOfJulianDay(kJdn1900).year == 1900 && dateOfJulianDay(kJdn1900).day == 1);
static_assert(dateOfJulianDay(julianDay(2024, 2, 29)).month == 2 && dateOfJulianDay(julianDay(2024, 2, 29)).day == 29);

bool isLeap(std::int64_t y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

}  // namespace

NtpDuration NtpDuration::fromSeconds(double seconds) {
    // The product has to fit in 64 signed bits, which limits seconds to about ±2^31.
    return NtpDuration(static_cast<std::int64_t>(std::trunc(seconds * kUnitsPerSecond)));
}

NtpDuration NtpDuration::fromMicros(std::int64_t micros) {
    // Whole seconds and the rest apart, so no product leaves 64 bits.
    const std::int64_t whole = micros / kMicrosPerSecond;
    const std::int64_t rest = micros % kMicrosPerSecond;  // same sign as micros
    // The half takes the sign of rest because the division truncates towards zero: 1 µs gives 4295
    // units and -1 µs gives -4295.
    const std::int64_t half = rest < 0 ? -kMicrosPerSecond / 2 : kMicrosPerSecond / 2;
    return NtpDuration(whole * static_cast<std::int64_t>(kUnitsPerSecond) +
                       (rest * static_cast<std::int64_t>(kUnitsPerSecond) + half) / kMicrosPerSecond);
}

std::int64_t NtpDuration::micros() const {
    const std::int64_t whole = floorDiv(units_, static_cast<std::int64_t>(kUnitsPerSecond));
    const std::int64_t rest = units_ - whole * static_cast<std::int64_t>(kUnitsPerSecond);  // 0 .. 2^32 - 1
    // rest is never negative, so adding half a divisor rounds to nearest. For -4295 units, whole
    // is -1 and rest comes to 999'999 µs, which makes -1 µs.
    return whole * kMicrosPerSecond + (rest * kMicrosPerSecond + static_cast<std::int64_t>(kUnitsPerSecond / 2)) /
                                          static_cast<std::int64_t>(kUnitsPerSecond);
}

std::uint32_t millisecondFraction(int millisecond) {
    // at() throws std::out_of_range outside 0 to 999; a negative value turns into a huge index and
    // throws too.
    return kMillisecondFractions.at(static_cast<std::size_t>(millisecond));
}

CNtpTime CNtpTime::now(const Clock& clock) {
    return fromUnixMicros(clock.utcNowMicros());
}

CNtpTime CNtpTime::fromUnixMicros(std::int64_t micros) {
    const std::int64_t whole = floorDiv(micros, kMicrosPerSecond);
    const std::int64_t rest = micros - whole * kMicrosPerSecond;  // 0 .. 999'999
    const std::uint64_t fraction =
        (static_cast<std::uint64_t>(rest) * kUnitsPerSecond + kMicrosPerSecond / 2) / kMicrosPerSecond;
    // Seconds modulo 2^32: the era goes.
    const auto seconds = static_cast<std::uint64_t>(whole + kUnixEpochSeconds);
    // The shift pushes out the seconds above 32 bits. The largest rest, 999'999, rounds to
    // 4'294'963'001, below 2^32, so the fraction never carries into the seconds.
    return fromValue((seconds << 32) + fraction);
}

int CNtpTime::eraNear(std::int64_t pivotMicros) const {
    // The era whose reading of these seconds is nearest to the pivot's own count since 1900.
    const std::int64_t pivotSeconds = floorDiv(pivotMicros, kMicrosPerSecond) + kUnixEpochSeconds;
    // Taking off half an era turns the floor division below into rounding to the nearest era. With
    // seconds = 10 and a pivot at 4'293'000'000 s, shortly before the wrap, the quotient is about
    // 1.4995, so era 1.
    const std::int64_t offset = static_cast<std::int64_t>(seconds) - kEraSeconds / 2;
    return static_cast<int>(floorDiv(pivotSeconds - offset, kEraSeconds));
}

std::int64_t CNtpTime::toUnixMicros(std::int64_t pivotMicros) const {
    const std::int64_t since1900 = std::int64_t{eraNear(pivotMicros)} * kEraSeconds + seconds;
    // A fraction just below a full second rounds to 1'000'000, which the sum below carries into
    // the next second.
    const std::int64_t micros =
        static_cast<std::int64_t>((std::uint64_t{fraction} * kMicrosPerSecond + kUnitsPerSecond / 2) >> 32);
    return (since1900 - kUnixEpochSeconds) * kMicrosPerSecond + micros;
}

CNtpTime CNtpTime::fromSystemTime(const CalendarTime& utc) {
    const std::int64_t days = julianDay(utc.year, utc.month, utc.day) - kJdn1900;
    // 1970-01-01 is day 25'567, which gives 2'208'988'800 s. The cast to 32 bits then drops the
    // era: 2036-02-07 06:28:16 becomes 0.
    const std::int64_t total = ((days * 24 + utc.hour) * 60 + utc.minute) * 60 + utc.second;
    return CNtpTime{static_cast<std::uint32_t>(static_cast<std::uint64_t>(total)),
                    millisecondFraction(utc.millisecond)};
}

CalendarTime CNtpTime::toSystemTime(int era) const {
    std::int64_t total = std::int64_t{era} * kEraSeconds + seconds;
    // The nearest millisecond; 1000 is carried into the seconds.
    std::int64_t millisecond = static_cast<std::int64_t>((std::uint64_t{fraction} * 1000 + kUnitsPerSecond / 2) >> 32);
    if (millisecond == 1000) {
        millisecond = 0;
        ++total;
    }
    // Floor division keeps inDay within 0 to 86'399 even when a negative era makes total negative.
    const std::int64_t days = floorDiv(total, kSecondsPerDay);
    const std::int64_t inDay = total - days * kSecondsPerDay;
    const Date date = dateOfJulianDay(days + kJdn1900);

    CalendarTime out;
    out.year = static_cast<int>(date.year);
    out.month = static_cast<int>(date.month);
    out.day = static_cast<int>(date.day);
    out.hour = static_cast<int>(inDay / 3600);
    out.minute = static_cast<int>(inDay / 60 % 60);
    out.second = static_cast<int>(inDay % 60);
    out.millisecond = static_cast<int>(millisecond);
    // 1900-01-01 was a Monday.
    out.weekday = static_cast<int>((days + 1) % 7);
    static constexpr int kDaysBeforeMonth[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    // Counted from 0, with the leap day added only after February: 2024-03-01 gives 59 + 1 - 1 + 1
    // = 60.
    out.yearDay = kDaysBeforeMonth[out.month - 1] + out.day - 1 + (out.month > 2 && isLeap(date.year) ? 1 : 0);
    out.utcOffsetMinutes = 0;
    return out;
}

void CNtpTime::toNetwork(std::span<std::uint8_t, 8> out) const {
    const std::uint64_t v = value();
    for (int i = 0; i < 8; ++i) {
        // Shifting by 56, 48 and so on down to 0 puts the highest byte first whatever the host's
        // byte order; fromNetwork undoes it the same way.
        out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (56 - 8 * i));
    }
}

CNtpTime CNtpTime::fromNetwork(std::span<const std::uint8_t, 8> in) {
    std::uint64_t v = 0;
    for (const std::uint8_t byte : in) {
        v = (v << 8) | byte;
    }
    return fromValue(v);
}

}  // namespace quibnet
