// The NTP timestamp: the calendar both ways (the seconds counter wraps in 2036), the arithmetic
// in 32.32 fixed point across the wrap, and the wire form.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "fakes/FakeClock.h"
#include "sntp/NtpTime.h"

namespace quibnet {
namespace {

constexpr std::int64_t kEra = std::int64_t{1} << 32;
constexpr std::int64_t kUnix = CNtpTime::kUnixEpochSeconds;

struct DateCase {
    int year, month, day, hour, minute, second, millisecond;
    int era;
    std::uint32_t seconds;
    std::uint32_t fraction;
    int weekday;  // 0 Sunday
};

// Seconds since 1900 of each date, as era × 2^32 + seconds.
const DateCase kDates[] = {
    {1900, 1, 1, 0, 0, 0, 0, 0, 0u, 0u, 1},
    {1900, 12, 31, 23, 59, 59, 999, 0, 31535999u, 4290672329u, 1},
    {1970, 1, 1, 0, 0, 0, 0, 0, 2208988800u, 0u, 4},
    {2000, 1, 1, 0, 0, 0, 0, 0, 3155673600u, 0u, 6},
    {2000, 1, 1, 0, 0, 0, 500, 0, 3155673600u, 2147483648u, 6},
    {2000, 2, 29, 12, 0, 0, 1, 0, 3160814400u, 4294967u, 2},
    {2024, 2, 29, 12, 34, 56, 2, 0, 3918198896u, 8589935u, 4},
    {2024, 3, 1, 0, 0, 0, 0, 0, 3918240000u, 0u, 5},
    // The last second of era 0 and the first of era 1.
    {2036, 2, 7, 6, 28, 15, 0, 0, 4294967295u, 0u, 4},
    {2036, 2, 7, 6, 28, 16, 0, 1, 0u, 0u, 4},
    {2036, 2, 7, 6, 28, 17, 250, 1, 1u, 1073741824u, 4},
    {2100, 1, 1, 0, 0, 0, 0, 1, 2016466304u, 0u, 5},
    {2100, 3, 1, 0, 0, 0, 0, 1, 2021563904u, 0u, 1},  // 2100 is not a leap year
};

TEST(NtpTimeTest, CalendarDatesConvertBothWaysInTheirEra) {
    for (const DateCase& c : kDates) {
        SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day << " " << c.hour << ":" << c.minute
                                        << ":" << c.second << "." << c.millisecond);
        CalendarTime utc;
        utc.year = c.year;
        utc.month = c.month;
        utc.day = c.day;
        utc.hour = c.hour;
        utc.minute = c.minute;
        utc.second = c.second;
        utc.millisecond = c.millisecond;
        const CNtpTime t = CNtpTime::fromSystemTime(utc);
        EXPECT_EQ(t.seconds, c.seconds);
        EXPECT_EQ(t.fraction, c.fraction);

        const CalendarTime back = t.toSystemTime(c.era);
        EXPECT_EQ(back.year, c.year);
        EXPECT_EQ(back.month, c.month);
        EXPECT_EQ(back.day, c.day);
        EXPECT_EQ(back.hour, c.hour);
        EXPECT_EQ(back.minute, c.minute);
        EXPECT_EQ(back.second, c.second);
        EXPECT_EQ(back.millisecond, c.millisecond);
        EXPECT_EQ(back.weekday, c.weekday);

        // The same instant through Unix time: the era is found from a pivot a few years away.
        const std::int64_t unixSeconds = std::int64_t{c.era} * kEra + c.seconds - kUnix;
        EXPECT_EQ(unixSeconds, test::epochSecondsOf(c.year, c.month, c.day, c.hour, c.minute, c.second));
        const std::int64_t micros = unixSeconds * 1'000'000 + c.millisecond * 1000;
        const std::int64_t pivot = micros + std::int64_t{5 * 365} * 86'400 * 1'000'000;
        EXPECT_EQ(t.eraNear(pivot), c.era);
        EXPECT_EQ(t.toUnixMicros(pivot), micros);
        EXPECT_EQ(CNtpTime::fromUnixMicros(micros), t);
    }
}

TEST(NtpTimeTest, EveryDayOfFourCenturiesMatchesTheCivilCalendar) {
    // Each noon from 1900 to 2299, through the era the date falls in.
    const std::int64_t first = test::daysFromCivil(1900, 1, 1);
    const std::int64_t last = test::daysFromCivil(2299, 12, 31);
    for (std::int64_t day = first; day <= last; ++day) {
        const std::int64_t since1900 = (day - first) * 86'400 + 12 * 3600;
        const CNtpTime t{static_cast<std::uint32_t>(since1900 % kEra), 0};
        const CalendarTime got = t.toSystemTime(static_cast<int>(since1900 / kEra));
        const CalendarTime want = test::civilOf(since1900 - kUnix);
        ASSERT_EQ(got.year, want.year) << day;
        ASSERT_EQ(got.month, want.month) << day;
        ASSERT_EQ(got.day, want.day) << day;
        ASSERT_EQ(got.weekday, want.weekday) << day;
        ASSERT_EQ(got.yearDay, want.yearDay) << day;
        ASSERT_EQ(CNtpTime::fromSystemTime(got), t) << day;
    }
}

TEST(NtpTimeTest, MillisecondsRoundToTheNearestAndCarryIntoTheSecond) {
    EXPECT_EQ(millisecondFraction(0), 0u);
    EXPECT_EQ(millisecondFraction(1), 4294967u);
    EXPECT_EQ(millisecondFraction(2), 8589935u);
    EXPECT_EQ(millisecondFraction(999), 4290672329u);
    // 999.4 ms reads 999; 999.6 ms is the next second.
    const CNtpTime almost{3155673600u, 4292390316u};
    EXPECT_EQ(almost.toSystemTime().millisecond, 999);
    const CNtpTime carried{3155673599u, 4293249309u};
    const CalendarTime c = carried.toSystemTime();
    EXPECT_EQ(c.year, 2000);
    EXPECT_EQ(c.second, 0);
    EXPECT_EQ(c.millisecond, 0);
}

TEST(NtpTimeTest, OffsetsWithFractionsAddAndSubtractExactly) {
    struct AddCase {
        std::uint64_t start;
        double offsetSeconds;
        std::uint64_t want;
    };
    const AddCase cases[] = {
        {3155673600ull << 32, 2.5, (3155673602ull << 32) | 0x80000000u},
        {3155673600ull << 32, -2.5, (3155673597ull << 32) | 0x80000000u},
        {(3155673600ull << 32) | 0xC0000000u, 0.25, 3155673601ull << 32},  // the fraction carries
        {(3155673600ull << 32) | 0x40000000u, -0.5, (3155673599ull << 32) | 0xC0000000u},
        {3155673600ull << 32, -7200.0, 3155666400ull << 32},
        {0, 0.0, 0},
        // Across the wrap, both ways: 4294967295.5 + 1 is 0.5 of era 1, and back.
        {(4294967295ull << 32) | 0x80000000u, 1.0, 0x80000000u},
        {0x80000000u, -1.0, (4294967295ull << 32) | 0x80000000u},
    };
    for (const AddCase& c : cases) {
        SCOPED_TRACE(c.offsetSeconds);
        const CNtpTime start = CNtpTime::fromValue(c.start);
        const CNtpTime sum = start + NtpDuration::fromSeconds(c.offsetSeconds);
        EXPECT_EQ(sum.value(), c.want);
        EXPECT_EQ((sum - start).seconds(), c.offsetSeconds);
    }
    EXPECT_EQ(NtpDuration::fromMicros(2'500'000).units(), (std::int64_t{5} << 31));
    EXPECT_EQ(NtpDuration::fromMicros(-1).micros(), -1);
    EXPECT_EQ(NtpDuration::fromMicros(-7'200'000'001).micros(), -7'200'000'001);
    EXPECT_EQ(NtpDuration::fromSeconds(3599.999).micros(), 3'599'999'000);
}

TEST(NtpTimeTest, DifferencesAreSignedAcrossTheWrap) {
    const CNtpTime beforeWrap{4294967290u, 0};  // 2036-02-07 06:28:10
    const CNtpTime afterWrap{4u, 0x80000000u};  // 6.5 s later, in era 1
    EXPECT_EQ((afterWrap - beforeWrap).seconds(), 10.5);
    EXPECT_EQ((beforeWrap - afterWrap).seconds(), -10.5);
    // The order itself is the unsigned one of the pair: the era is not in it.
    EXPECT_LT(afterWrap, beforeWrap);
    EXPECT_LT((CNtpTime{3155673600u, 1}), (CNtpTime{3155673600u, 2}));
    EXPECT_LT((CNtpTime{3155673600u, 0xFFFFFFFFu}), (CNtpTime{3155673601u, 0}));
    // Microseconds are kept, where a double of whole timestamps would lose them.
    const CNtpTime a = CNtpTime::fromUnixMicros(1'798'105'659'123'456);
    const CNtpTime b = CNtpTime::fromUnixMicros(1'798'105'659'123'457);
    EXPECT_EQ((b - a).micros(), 1);
    EXPECT_EQ((a - b).micros(), -1);
}

TEST(NtpTimeTest, UnixTimeIsReadInTheEraNearestThePivot) {
    // 2036-02-07 06:28:20 is seconds 4 of era 1: read near 2036 it is 2036, near 1950 it is 1900.
    const CNtpTime t{4u, 0};
    const std::int64_t y2036 = test::epochSecondsOf(2036, 1, 1, 0, 0, 0) * 1'000'000;
    EXPECT_EQ(t.toUnixMicros(y2036), (kEra + 4 - kUnix) * 1'000'000);
    const std::int64_t y1950 = test::epochSecondsOf(1950, 1, 1, 0, 0, 0) * 1'000'000;
    EXPECT_EQ(t.toUnixMicros(y1950), (4 - kUnix) * 1'000'000);
}

TEST(NtpTimeTest, WireFormIsBigEndianSecondsThenFraction) {
    const CNtpTime t{3155673600u, 2147483648u};
    std::array<std::uint8_t, 8> wire{};
    t.toNetwork(wire);
    EXPECT_EQ(wire, (std::array<std::uint8_t, 8>{0xBC, 0x17, 0xC2, 0x00, 0x80, 0x00, 0x00, 0x00}));
    EXPECT_EQ(CNtpTime::fromNetwork(wire), t);
}

}  // namespace
}  // namespace quibnet
