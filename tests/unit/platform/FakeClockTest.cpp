/*
 * Checks the calendar arithmetic and the hand-driven clock that tests use in place of real time.
 * civilOf and epochSecondsOf are held against fixed dates and against gmtime_r first, because the
 * clock tests build their expected values with epochSecondsOf. The clock's local time is its UTC
 * time plus an offset in minutes, so the offset has to be set before setLocal or localNow is used.
 * advance moves the wall, monotonic and since-boot times together, and sleepFor moves time in the
 * same way without waiting, unless its stop token has been triggered.
 */
#include "fakes/FakeClock.h"

#include <gtest/gtest.h>

#include <ctime>
#include <thread>
#include <vector>

namespace quibnet::test {
namespace {

// The weekday counts from Sunday as 0, so Thursday 1 January 1970 is 4. The day of the year counts
// from 0 as well: 1 March is 60 in the leap year 2000 but 59 in 2100, and 31 December 2024 is 365.
struct CivilCase {
    std::int64_t epochSeconds;
    int year, month, day, hour, minute, second, weekday, yearDay;
};

// Dates where calendar arithmetic usually breaks: the epoch and just before it, leap days of a
// 400-year (2000) and a 4-year (2024) leap year, the last day of a leap year, a century that
// is not leap (2100), and a date before 1900.
const CivilCase kCivilCases[] = {
    {0, 1970, 1, 1, 0, 0, 0, 4, 0},
    {-1, 1969, 12, 31, 23, 59, 59, 3, 364},
    {951'782'400, 2000, 2, 29, 0, 0, 0, 2, 59},
    {951'868'800, 2000, 3, 1, 0, 0, 0, 3, 60},
    {1'709'251'199, 2024, 2, 29, 23, 59, 59, 4, 59},
    {1'735'689'599, 2024, 12, 31, 23, 59, 59, 2, 365},
    {4'107'542'400, 2100, 3, 1, 0, 0, 0, 1, 59},
    {-2'208'988'801, 1899, 12, 31, 23, 59, 59, 0, 364},
};

TEST(FakeClockCalendar, KnownDates) {
    for (const CivilCase& c : kCivilCases) {
        SCOPED_TRACE(c.epochSeconds);
        // Seconds before the epoch must round down to the earlier day: -1 is the day before plus
        // 86,399 seconds, which gives 23:59:59. Division that rounds towards zero would stay on 1
        // January with a second of -1.
        const CalendarTime t = civilOf(c.epochSeconds);
        EXPECT_EQ(t.year, c.year);
        EXPECT_EQ(t.month, c.month);
        EXPECT_EQ(t.day, c.day);
        EXPECT_EQ(t.hour, c.hour);
        EXPECT_EQ(t.minute, c.minute);
        EXPECT_EQ(t.second, c.second);
        EXPECT_EQ(t.weekday, c.weekday);
        EXPECT_EQ(t.yearDay, c.yearDay);
        // Runs the same row backwards, so the two functions are shown to be inverses and not
        // merely right in one direction.
        EXPECT_EQ(epochSecondsOf(c.year, c.month, c.day, c.hour, c.minute, c.second), c.epochSeconds);
    }
}

// gmtime_r as an independent oracle over three centuries, in steps that hit every hour and weekday.
TEST(FakeClockCalendar, MatchesGmtimeOverThreeCenturies) {
    const std::int64_t from = epochSecondsOf(1901, 1, 1, 0, 0, 0);
    const std::int64_t to = epochSecondsOf(2200, 12, 31, 23, 59, 59);
    // Three days, one hour and seven seconds per step: the weekday moves on by three, which has no
    // common factor with 7, and the hour drifts through the day. That makes about 36,000 dates.
    for (std::int64_t s = from; s <= to; s += 86'400 * 3 + 3'607) {
        const std::time_t tt = static_cast<std::time_t>(s);
        std::tm tm{};
        ASSERT_NE(gmtime_r(&tt, &tm), nullptr);
        const CalendarTime t = civilOf(s);
        // ASSERT ends the test at the first wrong date, so one mistake does not print thousands of
        // failures. gmtime_r counts years from 1900 and months from 0, hence the two corrections.
        ASSERT_EQ(t.year, tm.tm_year + 1900) << s;
        ASSERT_EQ(t.month, tm.tm_mon + 1) << s;
        ASSERT_EQ(t.day, tm.tm_mday) << s;
        ASSERT_EQ(t.hour, tm.tm_hour) << s;
        ASSERT_EQ(t.minute, tm.tm_min) << s;
        ASSERT_EQ(t.second, tm.tm_sec) << s;
        ASSERT_EQ(t.weekday, tm.tm_wday) << s;
        ASSERT_EQ(t.yearDay, tm.tm_yday) << s;
        ASSERT_EQ(epochSecondsOf(t.year, t.month, t.day, t.hour, t.minute, t.second), s);
    }
}

TEST(FakeClock, LocalTimeAppliesTheOffsetAcrossDayAndYearBoundaries) {
    struct Case {
        int offsetMinutes;
        std::int64_t utc;
        int year, month, day, hour, minute, weekday;
    };
    // At 120 minutes, 23:30 on Wednesday 30 June becomes 01:30 on Thursday 1 July; at -300, 03:00
    // on New Year's Day falls back to 22:00 in the old year. The 330 row shows that an offset need
    // not be whole hours.
    const Case cases[] = {
        {0, epochSecondsOf(2021, 6, 30, 23, 30, 0), 2021, 6, 30, 23, 30, 3},
        {120, epochSecondsOf(2021, 6, 30, 23, 30, 0), 2021, 7, 1, 1, 30, 4},
        {-300, epochSecondsOf(2022, 1, 1, 3, 0, 0), 2021, 12, 31, 22, 0, 5},
        {330, epochSecondsOf(2022, 1, 1, 0, 0, 0), 2022, 1, 1, 5, 30, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offsetMinutes);
        FakeClock clock;
        clock.setUtcOffsetMinutes(c.offsetMinutes);
        const CalendarTime t = clock.localTime(static_cast<std::time_t>(c.utc));
        EXPECT_EQ(t.year, c.year);
        EXPECT_EQ(t.month, c.month);
        EXPECT_EQ(t.day, c.day);
        EXPECT_EQ(t.hour, c.hour);
        EXPECT_EQ(t.minute, c.minute);
        EXPECT_EQ(t.weekday, c.weekday);
        EXPECT_EQ(t.utcOffsetMinutes, c.offsetMinutes);
    }
}

TEST(FakeClock, SetLocalIsReadBackByLocalNowWithMilliseconds) {
    FakeClock clock;
    clock.setUtcOffsetMinutes(60);
    clock.setLocal(2023, 3, 26, 1, 59, 58);
    EXPECT_EQ(clock.nowSeconds(), epochSecondsOf(2023, 3, 26, 0, 59, 58));
    clock.advance(1'250);
    const CalendarTime t = clock.localNow();
    EXPECT_EQ(t.hour, 1);
    EXPECT_EQ(t.minute, 59);
    EXPECT_EQ(t.second, 59);
    // 58 seconds plus 1,250 ms is 59.250, which also shows that setLocal starts on a whole second.
    EXPECT_EQ(t.millisecond, 250);
}

// A daylight-saving fall-back: Paris on 2024-10-27, 03:00 summer time (01:00 UTC) becomes
// 02:00 winter time, so local 02:00 to 02:59 comes twice.
TEST(FakeClock, AnOffsetChangeRepeatsTheLocalHourItFallsBackOver) {
    FakeClock clock;
    clock.setUtcOffsetMinutes(120);
    const std::int64_t change = epochSecondsOf(2024, 10, 27, 1, 0, 0);
    clock.setUtcOffsetChange(change, 60);
    // 02:59 comes twice on this day. It is read here with the summer offset of 120, which gives
    // 00:59 UTC, one minute before the change.
    clock.setLocal(2024, 10, 27, 2, 59, 0);
    EXPECT_EQ(clock.nowSeconds(), change - 60);
    EXPECT_EQ(clock.utcOffsetMinutes(), 120);
    clock.advance(60'000);
    const CalendarTime after = clock.localNow();
    EXPECT_EQ(after.hour, 2);
    EXPECT_EQ(after.minute, 0);
    EXPECT_EQ(after.utcOffsetMinutes, 60);
    EXPECT_EQ(clock.utcOffsetMinutes(), 60);
    // The offset follows the instant asked about and not the clock's present time: the second
    // before the change still reads 02:59:59 summer time, although the clock has passed it.
    EXPECT_EQ(clock.localTime(static_cast<std::time_t>(change - 1)).hour, 2);
    EXPECT_EQ(clock.localTime(static_cast<std::time_t>(change - 1)).utcOffsetMinutes, 120);
    // Past the change, a local time is read with the winter offset.
    clock.setLocal(2024, 10, 27, 4, 0, 0);
    EXPECT_EQ(clock.nowSeconds(), epochSecondsOf(2024, 10, 27, 3, 0, 0));
}

TEST(FakeClock, AdvanceMovesEveryClockButSetUtcOnlyTheWallClock) {
    FakeClock clock;
    EXPECT_EQ(clock.utcNow().time_since_epoch().count(), FakeClock::kStartUtcMs);
    clock.advance(1'500);
    EXPECT_EQ(clock.utcNow().time_since_epoch().count(), FakeClock::kStartUtcMs + 1'500);
    EXPECT_EQ(clock.monotonicMs(), FakeClock::kStartMonotonicMs + 1'500);
    EXPECT_EQ(clock.sinceBootMs(), FakeClock::kStartSinceBootMs + 1'500);

    clock.setUtcMs(FakeClock::kStartUtcMs - 7'200'000);  // a synchronisation puts the clock back 2 h
    EXPECT_EQ(clock.utcNow().time_since_epoch().count(), FakeClock::kStartUtcMs - 7'200'000);
    EXPECT_EQ(clock.monotonicMs(), FakeClock::kStartMonotonicMs + 1'500);
}

TEST(FakeClock, SleepAdvancesAtOnceUnlessStopped) {
    FakeClock clock;
    std::stop_source stop;
    EXPECT_TRUE(clock.sleepFor(5'000, stop.get_token()));
    EXPECT_EQ(clock.monotonicMs(), FakeClock::kStartMonotonicMs + 5'000);

    stop.request_stop();
    // A stopped sleep returns false, moves no time and is not recorded, so the list below holds
    // the first sleep alone.
    EXPECT_FALSE(clock.sleepFor(5'000, stop.get_token()));
    EXPECT_EQ(clock.monotonicMs(), FakeClock::kStartMonotonicMs + 5'000);
    EXPECT_EQ(clock.sleeps(), std::vector<std::int64_t>{5'000});
}

TEST(FakeClock, SleepHookCanStopTheSleeperMidLoop) {
    FakeClock clock;
    std::stop_source stop;
    // The hook runs after its sleep has been recorded, so it sees a size of 3 during the third
    // one. It also calls back into the clock, which must allow that.
    clock.setSleepHook([&](std::int64_t) {
        if (clock.sleeps().size() == 3) {
            stop.request_stop();
        }
    });
    int rounds = 0;
    while (clock.sleepFor(1'000, stop.get_token())) {
        ++rounds;
    }
    EXPECT_EQ(rounds, 3);  // the third sleep went through, the fourth saw the stop
    EXPECT_EQ(clock.monotonicMs(), FakeClock::kStartMonotonicMs + 3'000);
}

TEST(FakeClock, ConcurrentSleepersAddUp) {
    FakeClock clock;
    constexpr int kThreads = 8;
    constexpr int kSleeps = 500;
    {
        // The end of this block destroys the jthreads, which joins them, so the totals are read
        // after the last sleep: 8 * 500 * 3 = 12,000 ms.
        std::vector<std::jthread> workers;
        for (int i = 0; i < kThreads; ++i) {
            workers.emplace_back([&] {
                for (int n = 0; n < kSleeps; ++n) {
                    // An empty token can never be stopped, so no sleep is cut short and the sum is
                    // exact.
                    clock.sleepFor(3, {});
                    (void)clock.localNow();
                }
            });
        }
    }
    EXPECT_EQ(clock.monotonicMs(), FakeClock::kStartMonotonicMs + kThreads * kSleeps * 3);
    EXPECT_EQ(clock.sleeps().size(), static_cast<std::size_t>(kThreads * kSleeps));
}

}  // namespace
}  // namespace quibnet::test
