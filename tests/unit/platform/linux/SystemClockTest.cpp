#include "platform/linux/SystemClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <thread>

#include "fakes/FakeClock.h"

namespace quibnet {
namespace {

// Sets TZ for one test and puts the previous value back.
class ScopedTz {
public:
    explicit ScopedTz(const char* tz) {
        if (const char* old = std::getenv("TZ")) {
            old_ = old;
        }
        setenv("TZ", tz, 1);
    }
    ~ScopedTz() {
        if (old_) {
            setenv("TZ", old_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

private:
    std::optional<std::string> old_;
};

TEST(SystemClock, UtcNowAgreesWithTheSystemClockToTheMillisecond) {
    SystemClock clock;
    using std::chrono::milliseconds;
    const auto before = std::chrono::time_point_cast<milliseconds>(std::chrono::system_clock::now());
    const Clock::SystemTime now = clock.utcNow();
    const auto after = std::chrono::time_point_cast<milliseconds>(std::chrono::system_clock::now());
    EXPECT_GE(now, before);
    EXPECT_LE(now, after);
}

// A POSIX TZ rule needs no time-zone database: CET, summer time from the last Sunday of March.
// Two zones in a row also prove that a change of TZ shows without restarting.
TEST(SystemClock, LocalTimeFollowsTzAndReportsTheOffset) {
    SystemClock clock;
    const auto winter = static_cast<std::time_t>(test::epochSecondsOf(2021, 1, 15, 12, 0, 0));
    const auto summer = static_cast<std::time_t>(test::epochSecondsOf(2021, 7, 1, 23, 30, 0));
    {
        ScopedTz tz("CET-1CEST,M3.5.0,M10.5.0/3");
        const CalendarTime w = clock.localTime(winter);
        EXPECT_EQ(w.hour, 13);
        EXPECT_EQ(w.utcOffsetMinutes, 60);
        const CalendarTime s = clock.localTime(summer);
        EXPECT_EQ(s.month, 7);
        EXPECT_EQ(s.day, 2);
        EXPECT_EQ(s.hour, 1);
        EXPECT_EQ(s.minute, 30);
        EXPECT_EQ(s.weekday, 5);
        EXPECT_EQ(s.yearDay, 182);
        EXPECT_EQ(s.utcOffsetMinutes, 120);
    }
    {
        ScopedTz tz("UTC0");
        const CalendarTime w = clock.localTime(winter);
        EXPECT_EQ(w.hour, 12);
        EXPECT_EQ(w.utcOffsetMinutes, 0);
    }
}

TEST(SystemClock, MonotonicAndBootTicksMove) {
    SystemClock clock;
    const std::int64_t mono = clock.monotonicMs();
    const std::int64_t boot = clock.sinceBootMs();
    EXPECT_GE(boot, mono);  // boot time counts suspend as well
    EXPECT_TRUE(clock.sleepFor(20, {}));
    EXPECT_GE(clock.monotonicMs() - mono, 20);
    EXPECT_GE(clock.sinceBootMs() - boot, 20);
}

TEST(SystemClock, SleepReturnsFalseAtOnceWhenAlreadyStopped) {
    SystemClock clock;
    std::stop_source stop;
    stop.request_stop();
    EXPECT_FALSE(clock.sleepFor(3'600'000, stop.get_token()));
    EXPECT_FALSE(clock.sleepFor(0, stop.get_token()));
    EXPECT_TRUE(clock.sleepFor(0, {}));
}

// An hour-long wait that only the stop request can end: if the stop did not wake the sleeper,
// the test would hit its time limit.
TEST(SystemClock, StopRequestWakesASleeper) {
    SystemClock clock;
    std::optional<bool> result;
    std::atomic<bool> sleeping{false};
    std::jthread sleeper([&](std::stop_token stop) {
        sleeping = true;
        sleeping.notify_one();
        result = clock.sleepFor(3'600'000, stop);
    });
    sleeping.wait(false);
    sleeper.request_stop();
    sleeper.join();
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(*result);
}

}  // namespace
}  // namespace quibnet
