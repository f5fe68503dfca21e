/*
 * Keeps three simulated times (UTC, a monotonic tick and the time since boot) behind one mutex,
 * and turns UTC into local calendar time with integer arithmetic alone. A sleep moves all three
 * and then runs the test's hook, while the wall clock setters move UTC only. Local readings go
 * through one lookup of the offset in force at an instant, so a change of offset shows up on both
 * sides of its moment. The mutex is not recursive: a method that calls another locking method, or
 * the hook, first lets go of it.
 */
#include "fakes/FakeClock.h"

#include <utility>

namespace quibnet::test {

namespace {

constexpr std::int64_t kSecondsPerDay = 86'400;

// Rounds towards minus infinity, where plain division rounds towards 0, so instants before 1970
// land in the right day: floorDiv(-1, 86'400) is -1, not 0.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

bool isLeap(std::int64_t y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

}  // namespace

// Howard Hinnant's days_from_civil: eras of 400 years (146'097 days) starting on 1 March, so the
// leap day is the last day of the shifted year.
std::int64_t daysFromCivil(int year, int month, int day) {
    // January and February count as months 10 and 11 of the previous shifted year.
    const std::int64_t y = static_cast<std::int64_t>(year) - (month <= 2 ? 1 : 0);
    const std::int64_t era = floorDiv(y, 400);
    const std::int64_t yoe = y - era * 400;                          // [0, 399]
    const std::int64_t mp = (month + 9) % 12;                        // March = 0
    const std::int64_t doy = (153 * mp + 2) / 5 + day - 1;           // [0, 365]
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;  // [0, 146096]
    // For 2000-03-01, era is 5 and doe 0, so the day is 5 * 146'097 - 719'468 = 11'017.
    return era * 146'097 + doe - 719'468;                            // 1970-01-01 is day 0
}

std::int64_t epochSecondsOf(int year, int month, int day, int hour, int minute, int second) {
    return daysFromCivil(year, month, day) * kSecondsPerDay + hour * 3600 + minute * 60 + second;
}

CalendarTime civilOf(std::int64_t epochSeconds) {
    const std::int64_t days = floorDiv(epochSeconds, kSecondsPerDay);
    // In [0, 86'399] even before 1970, because days was rounded down; the hour, minute and second
    // below rely on it.
    const std::int64_t secs = epochSeconds - days * kSecondsPerDay;

    const std::int64_t z = days + 719'468;
    const std::int64_t era = floorDiv(z, 146'097);
    const std::int64_t doe = z - era * 146'097;
    // Takes out the leap days before dividing, so the last day of a four-year run stays in its
    // year: doe 1460 gives 1459 / 365 = 3, not 4.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Undoes the month formula of daysFromCivil: doy 31 gives 157 / 153 = 1, April, and then d =
    // 31 - 31 + 1 = 1.
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);

    CalendarTime t;
    t.year = static_cast<int>(y);
    t.month = static_cast<int>(m);
    t.day = static_cast<int>(d);
    t.hour = static_cast<int>(secs / 3600);
    t.minute = static_cast<int>(secs / 60 % 60);
    t.second = static_cast<int>(secs % 60);
    t.millisecond = 0;
    // Sunday is 0. The remainder is negative for days before -4: day -5 gives -1, which becomes 6,
    // a Saturday.
    const std::int64_t weekday = (days + 4) % 7;  // 1970-01-01 was a Thursday
    t.weekday = static_cast<int>(weekday < 0 ? weekday + 7 : weekday);
    static constexpr int kDaysBeforeMonth[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    t.yearDay = kDaysBeforeMonth[t.month - 1] + t.day - 1 + (t.month > 2 && isLeap(y) ? 1 : 0);
    t.utcOffsetMinutes = 0;
    return t;
}

Clock::SystemTime FakeClock::utcNow() const {
    std::lock_guard lock(mutex_);
    return SystemTime(std::chrono::milliseconds(utcMs_));
}

// Shifts the instant by its offset and breaks the result down as if it were UTC, then puts back
// the real offset, which civilOf leaves at 0.
CalendarTime FakeClock::localTime(std::time_t t) const {
    const int offset = utcOffsetMinutesAt(t);
    CalendarTime local = civilOf(static_cast<std::int64_t>(t) + std::int64_t{offset} * 60);
    local.utcOffsetMinutes = offset;
    return local;
}

std::int64_t FakeClock::monotonicMs() const {
    std::lock_guard lock(mutex_);
    return monotonicMs_;
}

std::int64_t FakeClock::sinceBootMs() const {
    std::lock_guard lock(mutex_);
    return sinceBootMs_;
}

bool FakeClock::sleepFor(std::int64_t ms, std::stop_token stop) const {
    if (stop.stop_requested()) {
        return false;
    }
    std::function<void(std::int64_t)> hook;
    {
        std::lock_guard lock(mutex_);
        // A negative wait moves nothing, yet the value as asked is still recorded and handed to
        // the hook.
        const std::int64_t step = ms > 0 ? ms : 0;
        utcMs_ += step;
        monotonicMs_ += step;
        sinceBootMs_ += step;
        sleeps_.push_back(ms);
        // Copied under the lock and called after it, so the hook can move or read this clock
        // without a deadlock.
        hook = hook_;
    }
    if (hook) {
        hook(ms);
    }
    return true;
}

void FakeClock::advance(std::int64_t ms) {
    std::lock_guard lock(mutex_);
    utcMs_ += ms;
    monotonicMs_ += ms;
    sinceBootMs_ += ms;
}

void FakeClock::setUtc(SystemTime t) {
    setUtcMs(t.time_since_epoch().count());
}

void FakeClock::setUtcMs(std::int64_t msSinceEpoch) {
    std::lock_guard lock(mutex_);
    utcMs_ = msSinceEpoch;
}

// Converts with the offsets set at the time of the call, so set those first; a later change of
// offset leaves UTC alone and shifts the local reading.
void FakeClock::setLocal(int year, int month, int day, int hour, int minute, int second) {
    std::lock_guard lock(mutex_);
    const std::int64_t local = epochSecondsOf(year, month, day, hour, minute, second);
    std::int64_t utc = local - std::int64_t{offsetMinutes_} * 60;
    // Past the change of offset, the local time is read with the offset after it.
    if (offsetChange_ && utc >= offsetChange_->first) {
        // With +120 falling back to +60 at 01:00 UTC, local 03:30 first reads as 01:30 UTC, past
        // the change, and becomes 02:30 UTC. The ambiguous 02:30 stays at its earlier instant,
        // 00:30 UTC.
        utc = local - std::int64_t{offsetChange_->second} * 60;
    }
    utcMs_ = utc * 1000;
}

void FakeClock::setUtcOffsetMinutes(int minutes) {
    std::lock_guard lock(mutex_);
    offsetMinutes_ = minutes;
}

int FakeClock::utcOffsetMinutes() const {
    std::int64_t nowSeconds = 0;
    {
        std::lock_guard lock(mutex_);
        nowSeconds = floorDiv(utcMs_, 1000);
    }
    // The lock is released by now, since utcOffsetMinutesAt takes it again.
    return utcOffsetMinutesAt(static_cast<std::time_t>(nowSeconds));
}

void FakeClock::setUtcOffsetChange(std::int64_t atEpochSeconds, int minutesAfter) {
    std::lock_guard lock(mutex_);
    offsetChange_ = std::pair(atEpochSeconds, minutesAfter);
}

int FakeClock::utcOffsetMinutesAt(std::time_t t) const {
    std::lock_guard lock(mutex_);
    if (offsetChange_ && static_cast<std::int64_t>(t) >= offsetChange_->first) {
        return offsetChange_->second;
    }
    return offsetMinutes_;
}

void FakeClock::setSinceBootMs(std::int64_t ms) {
    std::lock_guard lock(mutex_);
    sinceBootMs_ = ms;
}

std::vector<std::int64_t> FakeClock::sleeps() const {
    std::lock_guard lock(mutex_);
    return sleeps_;
}

void FakeClock::setSleepHook(std::function<void(std::int64_t ms)> hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
}

}  // namespace quibnet::test
