/*
 * Checks how saved daily traffic becomes a graph: two dates are parsed into a range, the range is
 * loaded as days, and the days become bars, pixel columns, axis graduations, labels and texts. The
 * data comes from log files under tests/data or from tenYears(), whose values grow by day so that
 * results can be worked out by hand. A bar index has a meaning only within the span its bars were
 * built from, so the zoom test rebuilds the bars when the span changes.
 */
#include "traffic/GraphData.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/TestSupport.h"

namespace quibnet {
namespace {

using ::testing::ElementsAre;

constexpr int kFrench = 0;
constexpr int kEnglish = 1;

GraphDays fixtureDays(int first, int last) {
    WorkProgress progress;
    return loadGraphDays(
        test::sourceDir() / "tests/data/logfiles", DateRange{first, last}, [] { return false; }, progress);
}

// Ten years of days, day d holding d kilobytes in hour 0 and 2d in hour 12 (download), d up.
GraphDays tenYears() {
    GraphDays days;
    days.firstDate = 20150101;
    days.days.resize(3653);
    // The two hours add up to 3d down and d up, so day 10 as a single bar must give 30 and 10.
    for (std::size_t d = 0; d < days.days.size(); ++d) {
        days.days[d].down[0] = static_cast<std::uint32_t>(d);
        days.days[d].down[12] = static_cast<std::uint32_t>(2 * d);
        days.days[d].up[0] = static_cast<std::uint32_t>(d);
    }
    return days;
}

TEST(GraphDataTest, TheCommandLineGivesTwoDatesInEitherOrder) {
    const Result<DateRange> range = parseGraphRange("20240303", "20240229");
    ASSERT_TRUE(range.ok());
    EXPECT_EQ(*range, (DateRange{20240229, 20240303}));
    EXPECT_EQ(*parseGraphRange("20240229", "20240229"), (DateRange{20240229, 20240229}));
    const Result<DateRange> bad = parseGraphRange("20240229", "2024-03-03");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().text, "'2024-03-03' is not a date: give the days as YYYYMMDD");
    EXPECT_FALSE(parseGraphRange("20230229", "20240101").ok());
    // A hundred whole years, 01/01/1900 to 31/12/1999, pass below. This range ends two days later
    // and is refused with a reason of its own.
    const Result<DateRange> century = parseGraphRange("19000101", "20000102");
    ASSERT_FALSE(century.ok());
    EXPECT_THAT(century.error().text, ::testing::HasSubstr("longer than a century"));
    EXPECT_TRUE(parseGraphRange("19000101", "19991231").ok());
}

TEST(GraphDataTest, EveryDayOfTheRangeIsThereWithZerosWhereNoFileWasSaved) {
    WorkProgress progress;
    const GraphDays days = loadGraphDays(
        test::sourceDir() / "tests/data/logfiles", DateRange{20240228, 20240304}, [] { return false; }, progress);
    ASSERT_EQ(days.days.size(), 6u);  // 28/02 to 04/03 of a leap year
    EXPECT_EQ(days.dateAt(0), 20240228);
    EXPECT_EQ(days.dateAt(1), 20240229);
    EXPECT_EQ(days.dateAt(2), 20240301);
    // The first and last day have no file: they stay at zero and are left out of the progress
    // total.
    EXPECT_EQ(days.days[0], DayTraffic{});
    EXPECT_EQ(days.days[1].down[7], 700u);
    EXPECT_EQ(days.days[2].down[9], 812u);
    EXPECT_EQ(days.days[4].down[23], 2048u) << "20240303.log";
    EXPECT_EQ(days.days[5], DayTraffic{});
    EXPECT_EQ(progress.snapshot().total, 4u) << "only the days with a file are read";
    EXPECT_EQ(progress.snapshot().done, 4u);

    const GraphDays none = loadGraphDays(
        test::sourceDir() / "tests/data/missing", DateRange{20240101, 20240110}, [] { return false; }, progress);
    EXPECT_EQ(none.days.size(), 10u);
}

TEST(GraphDataTest, AWeekHasHourBarsALongerRangeDayBars) {
    const GraphDays days = tenYears();
    const std::vector<Bar> week = barsOf(days, DaySpan{10, 16});
    // Seven days still get hour bars. The hours of one day come before those of the next, so hour
    // h of the nth day shown, counted from 0, is bar n * 24 + h: bar 24 is day 11 at hour 0.
    ASSERT_EQ(week.size(), 7u * 24);
    EXPECT_EQ(week[0], (Bar{10, 0, 10, 10}));
    EXPECT_EQ(week[12], (Bar{10, 12, 20, 0}));
    EXPECT_EQ(week[24], (Bar{11, 0, 11, 11}));
    const std::vector<Bar> eightDays = barsOf(days, DaySpan{10, 17});
    ASSERT_EQ(eightDays.size(), 8u);
    // Hour -1 marks a bar for a whole day, which sums its hours: 10 + 20 down, 10 up.
    EXPECT_EQ(eightDays[0], (Bar{10, -1, 30, 10}));
    EXPECT_EQ(barsOf(days, DaySpan{0, days.days.size() - 1}).size(), 3653u);
    // Both ends of a span are included, so size() is one past the last day, and such a span gives
    // no bars.
    EXPECT_TRUE(barsOf(days, DaySpan{5, days.days.size()}).empty());
}

// Ten years on 1000 pixels: each column the highest of its days, every day in one column.
TEST(GraphDataTest, MoreBarsThanPixelsKeepEachColumnsHighestBar) {
    const GraphDays days = tenYears();
    const std::vector<Bar> bars = barsOf(days, DaySpan{0, days.days.size() - 1});
    const std::vector<Column> columns = columnsOf(bars, 1000);
    ASSERT_EQ(columns.size(), 1000u);
    // The first bar not yet covered. Each column must begin there and end no earlier, which rules
    // out gaps, overlaps and empty columns; the check after the loop proves that the last bar is
    // reached too.
    std::size_t next = 0;
    for (const Column& c : columns) {
        ASSERT_EQ(c.firstBar, next);
        ASSERT_GE(c.lastBar, c.firstBar);
        EXPECT_EQ(c.down, bars[c.lastBar].down) << "days grow: the last is the highest";
        next = c.lastBar + 1;
    }
    EXPECT_EQ(next, bars.size());
    EXPECT_EQ(columnsOf(barsOf(days, DaySpan{0, 9}), 1000).size(), 10u);
    EXPECT_EQ(barAt(3653, 1000, 0), 0u);
    // Agrees with x * bars / width rounded down: 999 * 3653 / 1000 = 3649.3. An x outside the
    // drawing is held to the first or last bar, as the last two checks show.
    EXPECT_EQ(barAt(3653, 1000, 999), 3649u);
    EXPECT_EQ(barAt(168, 840, 839), 167u);
    EXPECT_EQ(barAt(168, 840, 5000), 167u);
    EXPECT_EQ(barAt(168, 840, -3), 0u);
}

TEST(GraphDataTest, TheAxisIsInTheUsersUnits) {
    // 84.38 Mb in a day: graduations of 20 up to 100 Mb.
    const Axis day = axisOf(86400, false, kEnglish);
    EXPECT_EQ(day.unit, "Mb");
    EXPECT_EQ(day.caption, "Mb per day");
    EXPECT_EQ(day.step, 20);
    EXPECT_EQ(day.steps, 5);
    // The top is given in Kb whatever unit the labels use: 100 * 1024 here, 2 * 1024 for the hour
    // below.
    EXPECT_EQ(day.topKB, 100u * 1024);
    EXPECT_EQ(day.labelAt(5), "100");
    // 1.76 Mo in an hour: graduations of 0.5 up to 2 Mo.
    const Axis hour = axisOf(1800, true, kFrench);
    EXPECT_EQ(hour.caption, "Mo par heure");
    EXPECT_EQ(hour.step, 0.5);
    EXPECT_EQ(hour.steps, 4);
    EXPECT_EQ(hour.labelAt(1), "0.5");
    EXPECT_EQ(hour.topKB, 2048u);
    // Nothing at all: one kilobyte high.
    const Axis nothing = axisOf(0, true, kFrench);
    EXPECT_EQ(nothing.unit, "Ko");
    EXPECT_GE(nothing.topKB, 1u);
    EXPECT_EQ(axisOf(5ull << 30, false, kEnglish).unit, "Tb");
    // 1000 is below 1024, so the axis stays in Kb; in Mb the top would be a rounded 1 Mb, or 1024.
    EXPECT_EQ(axisOf(1000, false, kEnglish).topKB, 1000u);
}

TEST(GraphDataTest, TextsOfBarsAndTotals) {
    EXPECT_EQ(amountText(812, kFrench), "812 Ko");
    EXPECT_EQ(amountText(1660, kEnglish), "1.62 Mb");
    EXPECT_EQ(amountText(4294967295u, kFrench), "4.00 To");
    const GraphDays days = fixtureDays(20240301, 20240302);
    const std::vector<Bar> bars = barsOf(days, DaySpan{0, 1});
    // Two days give hour bars, so 24 + 5 is 05h of the second day. Its 1800 Kb make 1.7578 Mo,
    // shown with two decimals, while amounts in Ko are shown whole.
    EXPECT_EQ(barText(days, bars[24 + 5], kFrench), "02/03/2024 05h - 06h : download 1.76 Mo, upload 0 Ko");
    EXPECT_EQ(barText(days, bars[9], kEnglish), "01/03/2024 09h - 10h: download 812 Kb, upload 93 Kb");
    // Download is 1660 Kb on the first day and 86400 on the second: 88060 / 1024 = 86.00. A span
    // of one day gets a different sentence, with a single date.
    EXPECT_EQ(totalsText(days, DaySpan{0, 1}, kFrench),
              "Du 01/03/2024 au 02/03/2024 : download 86.00 Mo, upload 2.65 Mo");
    EXPECT_EQ(totalsText(days, DaySpan{1, 1}, kEnglish), "On 02/03/2024: download 84.38 Mb, upload 2.51 Mb");
    EXPECT_EQ(graphWindowTitle(DateRange{20240201, 20240302}, kEnglish),
              "Quibnet - Graphics : 01/02/2024 - 02/03/2024");
    EXPECT_EQ(graphWindowTitle(DateRange{20240302, 20240302}, kFrench), "Quibnet - Graphiques : 02/03/2024");
}

// Labels measured at 7 pixels a character, 12 apart at least.
std::vector<AxisLabel> labels(const GraphDays& days, const DaySpan& span, int width) {
    return axisLabelsOf(days, barsOf(days, span), width,
                        [](const std::string& text) { return static_cast<int>(text.size()) * 7; });
}

std::vector<std::string> texts(const std::vector<AxisLabel>& labels) {
    std::vector<std::string> out;
    for (const AxisLabel& label : labels) {
        out.push_back(label.text);
    }
    return out;
}

TEST(GraphDataTest, LabelsFallOnRoundHoursDaysMonthsOrYearsWithoutTouching) {
    GraphDays days;
    days.firstDate = 20150101;
    days.days.resize(3653);
    // A day on 840 pixels: every second hour, midnight as the date.
    const std::vector<AxisLabel> day = labels(days, DaySpan{0, 0}, 840);
    // 24 bars on 840 pixels are 35 each. The date needs 5 * 7 + 12 = 47 with its gap, too much for
    // hourly labels but not for steps of two hours, which are 70 pixels.
    EXPECT_EQ(day.size(), 12u);
    EXPECT_EQ(day[0], (AxisLabel{0, "01/01"}));
    EXPECT_EQ(day[1], (AxisLabel{2, "02h"}));
    // A week on 840 pixels: every twelve hours.
    EXPECT_THAT(texts(labels(days, DaySpan{0, 6}, 840)), ::testing::SizeIs(14));
    EXPECT_EQ(labels(days, DaySpan{0, 6}, 840)[1], (AxisLabel{12, "12h"}));
    EXPECT_EQ(labels(days, DaySpan{0, 6}, 840)[2], (AxisLabel{24, "02/01"}));
    // A month: every seven days.
    EXPECT_THAT(texts(labels(days, DaySpan{0, 30}, 840)),
                ElementsAre("01/01/2015", "08/01/2015", "15/01/2015", "22/01/2015", "29/01/2015"));
    // A quarter: the first of each month.
    const std::vector<AxisLabel> quarter = labels(days, DaySpan{10, 99}, 900);
    // At 10 pixels a day a week is only 70, short of the 82 that a ten-character date needs with
    // its gap, so the labels move up to months.
    EXPECT_THAT(texts(quarter), ElementsAre("02/2015", "03/2015", "04/2015"));
    EXPECT_EQ(quarter[0].bar, 21u) << "01/02 is the 22nd day shown";
    // Ten years: every first of January.
    EXPECT_THAT(texts(labels(days, DaySpan{0, 3652}, 1000)),
                ElementsAre("2015", "2016", "2017", "2018", "2019", "2020", "2021", "2022", "2023", "2024"));
    // Never closer than a label's width and the gap.
    for (const int width : {200, 500, 1000, 1900}) {
        for (const DaySpan span : {DaySpan{0, 0}, DaySpan{0, 6}, DaySpan{0, 30}, DaySpan{0, 364}, DaySpan{0, 3652}}) {
            const std::vector<Bar> bars = barsOf(days, span);
            const std::vector<AxisLabel> all = labels(days, span, width);
            for (std::size_t i = 1; i < all.size(); ++i) {
                // The distance in bars scaled to pixels. It must hold the left label and the gap,
                // with one pixel of tolerance.
                const double apart = static_cast<double>(all[i].bar - all[i - 1].bar) * width / bars.size();
                EXPECT_GE(apart, static_cast<double>(all[i - 1].text.size() * 7 + 12) - 1)
                    << width << " px, " << span.count() << " days: " << all[i - 1].text << " " << all[i].text;
            }
        }
    }
}

TEST(GraphDataTest, ZoomGoesToTheDaysOfTheDraggedBarsAndBack) {
    const GraphDays days = tenYears();
    GraphZoom zoom(days.days.size());
    EXPECT_FALSE(zoom.zoomed());
    std::vector<Bar> bars = barsOf(days, zoom.shown());
    // Days 100 to 130 dragged right to left: a month of day bars.
    ASSERT_TRUE(zoom.zoomTo(bars, 130, 100));
    EXPECT_EQ(zoom.shown(), (DaySpan{100, 130}));
    bars = barsOf(days, zoom.shown());
    ASSERT_EQ(bars.size(), 31u);
    // Three days of it: their hours.
    ASSERT_TRUE(zoom.zoomTo(bars, 3, 5));
    bars = barsOf(days, zoom.shown());
    EXPECT_EQ(bars.size(), 3u * 24);
    // Hours within one day: that day.
    ASSERT_TRUE(zoom.zoomTo(bars, 30, 40));
    EXPECT_EQ(zoom.shown(), (DaySpan{104, 104}));
    EXPECT_FALSE(zoom.zoomTo(barsOf(days, zoom.shown()), 2, 20)) << "no finer than a day";
    ASSERT_TRUE(zoom.zoomOut());
    EXPECT_EQ(zoom.shown(), (DaySpan{103, 105}));
    zoom.showAll();
    EXPECT_FALSE(zoom.zoomed());
    // With all days shown there is no wider span to go to, so zooming out returns false.
    EXPECT_FALSE(zoom.zoomOut());
}

}  // namespace
}  // namespace quibnet
