/*
 * Checks the way from the daily log files to what the statistics window shows. The fixture folder
 * is listed, each name is read into hourly kilobytes and turned into a row, and the tests then
 * look at cell texts, sorting, the dates handed to the viewer, the layout and the colours. Tests
 * that need the files open the folder and build their rows anew, so they share no state. Row order
 * matters: the sort keeps equal rows as they came, and the range test picks rows by index.
 */
#include "traffic/StatsTable.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "fakes/TestSupport.h"
#include "traffic/DayHistory.h"

namespace quibnet {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// tests/data/logfiles: four days (one with a lower-case extension), a day written by hand with
// every oddity the reads must survive, two files whose names are not dates and a file that is
// not a daily file at all.
std::filesystem::path fixtures() {
    return test::sourceDir() / "tests/data/logfiles";
}

DayLogFolder fixtureFolder() {
    Result<DayLogFolder> folder = DayLogFolder::open(fixtures());
    EXPECT_TRUE(folder.ok()) << folder.error().text;
    return std::move(*folder);
}

// Keeps the order of the listing: index 0 is 20240303, 1 is 20240302, 2 is 20240301, 3 is
// 20240229, 4 is notes.LOG and 5 is 20241301.LOG. The sort and range tests rely on it.
std::vector<DayRow> fixtureRows() {
    const DayLogFolder folder = fixtureFolder();
    std::vector<DayRow> rows;
    for (const std::string& name : folder.ListLogFiles()) {
        rows.push_back(dayRowOf(name, folder.readDay(name)));
    }
    return rows;
}

// Reads one column through the same cell function for every row, so a test can compare a whole
// column at once. Column 0 also serves to name the rows after a sort.
std::vector<std::string> column(const std::vector<DayRow>& rows, int c) {
    std::vector<std::string> texts;
    for (const DayRow& row : rows) {
        texts.push_back(dayCellText(row, c));
    }
    return texts;
}

TEST(DayHistoryTest, TheDailyFilesComeNewestFirstThenTheNamesThatAreNotDates) {
    // The extension counts in either case and the names come back spelled as they are on disk.
    // 20241301.LOG has eight digits, but month 13 puts it among the names that are not dates.
    EXPECT_THAT(fixtureFolder().ListLogFiles(), ElementsAre("20240303.log", "20240302.LOG", "20240301.LOG",
                                                            "20240229.LOG", "notes.LOG", "20241301.LOG"));
    // A missing folder is a failed result, not an empty listing.
    EXPECT_FALSE(DayLogFolder::open(fixtures() / "missing").ok());
}

TEST(DayHistoryTest, EachHourIsItsKeyAndAnythingElseIsZero) {
    const DayLogFolder folder = fixtureFolder();
    DayTraffic example;  // 09:20 to 11:05
    // These hours add up to 1660 KB down and 143 KB up, which the day list shows as 1.62 Mo and
    // 0.14 Mo.
    example.down[9] = 812, example.up[9] = 93, example.down[10] = 517, example.up[10] = 29;
    example.down[11] = 331, example.up[11] = 21;
    EXPECT_EQ(folder.readDay("20240301.LOG"), example);
    // The date as a number must lead to the same file as its name does.
    EXPECT_EQ(folder.readDate(20240301), example);

    // By hand: lower-case names, "12abc" 12, "abc" and "-5" 0, quotes dropped, the first of a
    // duplicated key, blanks around, D30 and the other section ignored, 32-bit values.
    DayTraffic odd;
    odd.down[1] = 100, odd.down[2] = 12, odd.down[7] = 700, odd.down[8] = 1, odd.down[10] = 42;
    // 4294967295 is the largest 32-bit value; it must be read as unsigned and not be cut short or
    // turned into 0.
    odd.up[1] = 4294967295u, odd.up[2] = 0;
    EXPECT_EQ(folder.readDay("20240229.LOG"), odd);

    // Names that are not dates show 0 whatever they hold; a missing file too.
    EXPECT_EQ(folder.readDay("notes.LOG"), DayTraffic{});
    EXPECT_EQ(folder.readDay("20241301.LOG"), DayTraffic{});
    EXPECT_EQ(folder.readDay("20240304.LOG"), DayTraffic{});
    // The path leads to an existing day file with traffic in it, yet it reads as zeros, because a
    // name with a folder in front is not a date name.
    EXPECT_EQ(folder.readDay("../logfiles/20240301.LOG"), DayTraffic{});
}

TEST(DayHistoryTest, DatesAreCalendarDays) {
    EXPECT_EQ(parseDate("20240229"), 20240229);
    // In turn: 29 February in a year that is not a leap year, month 13, day 0, seven digits, nine
    // digits, eight characters that are not all digits, nothing, and eight letters.
    for (const char* bad : {"20230229", "20241301", "20240100", "2024013", "202401011", "2024-1-1", "", "abcdefgh"}) {
        EXPECT_EQ(parseDate(bad), std::nullopt) << bad;
    }
    EXPECT_EQ(dateOfDayLog("20240131.LOG"), 20240131);
    EXPECT_EQ(dateOfDayLog("20240131.log"), 20240131);
    // The extension has to end the name and the eight digits have to fill the rest of it, so a
    // suffix after either one makes it no day file.
    EXPECT_EQ(dateOfDayLog("20240131.LOG.bak"), std::nullopt);
    EXPECT_EQ(dateOfDayLog("20240131x.LOG"), std::nullopt);
    EXPECT_EQ(displayDate(20240131), "31/01/2024");
    // Days are counted from 1 January 1970 as 0. Stepping by one through the day number crosses
    // the leap day and the end of the year without any calendar code in the caller.
    EXPECT_EQ(dayNumberOf(19700101), 0);
    EXPECT_EQ(dateOfDayNumber(dayNumberOf(20240228) + 1), 20240229);
    EXPECT_EQ(dateOfDayNumber(dayNumberOf(20231231) + 1), 20240101);
}

TEST(StatsTableTest, TheDayListShowsTotalsInMegabytesAndAveragesOverTheDay) {
    const std::vector<DayRow> rows = fixtureRows();
    // A dated row shows its date without the extension; the other two keep their whole file name,
    // so they can be told apart.
    EXPECT_THAT(column(rows, 0),
                ElementsAre("20240303", "20240302", "20240301", "20240229", "notes.LOG", "20241301.LOG"));
    // D values adding up to 86400 Kb: 84.38 Mo and 1.00 Ko/s.
    EXPECT_THAT(column(rows, 1), ElementsAre("2.00 Mo", "84.38 Mo", "1.62 Mo", "0.83 Mo", "0.00 Mo", "0.00 Mo"));
    // Row 3 is 4294967295 / 1024 = 4194303.999, rounded to two decimals.
    EXPECT_THAT(column(rows, 2), ElementsAre("1.00 Mo", "2.51 Mo", "0.14 Mo", "4194304.00 Mo", "0.00 Mo", "0.00 Mo"));
    EXPECT_THAT(column(rows, 3),
                ElementsAre("0.02 Ko/s", "1.00 Ko/s", "0.02 Ko/s", "0.01 Ko/s", "0.00 Ko/s", "0.00 Ko/s"));
    // The averages divide by the 86400 seconds of a day: 4294967295 / 86400 gives 49710.27, and
    // 143 / 86400 = 0.0017 rounds to 0.00.
    EXPECT_THAT(column(rows, 4),
                ElementsAre("0.01 Ko/s", "0.03 Ko/s", "0.00 Ko/s", "49710.27 Ko/s", "0.00 Ko/s", "0.00 Ko/s"));
}

TEST(StatsTableTest, TheHourListShowsTheStoredKilobytesAndAveragesOverTheHour) {
    const DayTraffic day = fixtureFolder().readDay("20240302.LOG");
    EXPECT_EQ(hourCellText(0, day, 0), "00h - 01h");
    // The last hour ends at 24h and does not wrap to 00h.
    EXPECT_EQ(hourCellText(23, day, 0), "23h - 24h");
    // D05=1800: 1800 Ko and 0.50 Ko/s; U05 is missing: 0 Ko and 0.00 Ko/s.
    EXPECT_EQ(hourCellText(5, day, 0), "05h - 06h");
    EXPECT_EQ(hourCellText(5, day, 1), "1800 Ko");
    EXPECT_EQ(hourCellText(5, day, 2), "0 Ko");
    // An hour has 3600 seconds: 1800 / 3600 = 0.50.
    EXPECT_EQ(hourCellText(5, day, 3), "0.50 Ko/s");
    EXPECT_EQ(hourCellText(5, day, 4), "0.00 Ko/s");
    EXPECT_EQ(hourCellText(6, day, 2), "106 Ko");
    EXPECT_EQ(hourCellText(6, day, 3), "1.50 Ko/s");
    // Values that are not numbers are 0.
    const DayTraffic odd = fixtureFolder().readDay("20240229.LOG");
    EXPECT_EQ(hourCellText(3, odd, 1), "0 Ko");
    EXPECT_EQ(hourCellText(2, odd, 1), "12 Ko");
    // Printed as unsigned; a signed 32-bit conversion would show a negative number.
    EXPECT_EQ(hourCellText(1, odd, 2), "4294967295 Ko");
}

// Every column in both directions, by the value the cell shows: dates as dates, the megabytes and
// averages as numbers (0.83 Mo before 1.62 Mo, 0.01 Ko/s before 0.02 Ko/s), rows of equal
// values keeping their order.
TEST(StatsTableTest, TheDayListSortsByEveryColumnNumericallyBothWays) {
    struct Case {
        int column;
        bool descending;
        std::vector<std::string> dates;
    };
    // Cells with the same text can still differ in order: 20240301 and 20240303 both show 0.02
    // Ko/s in column 3, but 1660 / 86400 = 0.0192 comes before 2048 / 86400 = 0.0237, so the
    // unrounded values are compared. The two names that are not dates rank lowest and equal, so
    // they stay in listing order both ways, and a descending list is not simply the ascending one
    // reversed.
    const std::vector<Case> cases = {
        {0, false, {"notes.LOG", "20241301.LOG", "20240229", "20240301", "20240302", "20240303"}},
        {0, true, {"20240303", "20240302", "20240301", "20240229", "notes.LOG", "20241301.LOG"}},
        {1, false, {"notes.LOG", "20241301.LOG", "20240229", "20240301", "20240303", "20240302"}},
        {1, true, {"20240302", "20240303", "20240301", "20240229", "notes.LOG", "20241301.LOG"}},
        {2, false, {"notes.LOG", "20241301.LOG", "20240301", "20240303", "20240302", "20240229"}},
        {2, true, {"20240229", "20240302", "20240303", "20240301", "notes.LOG", "20241301.LOG"}},
        {3, false, {"notes.LOG", "20241301.LOG", "20240229", "20240301", "20240303", "20240302"}},
        {3, true, {"20240302", "20240303", "20240301", "20240229", "notes.LOG", "20241301.LOG"}},
        {4, false, {"notes.LOG", "20241301.LOG", "20240301", "20240303", "20240302", "20240229"}},
        {4, true, {"20240229", "20240302", "20240303", "20240301", "notes.LOG", "20241301.LOG"}},
    };
    for (const Case& c : cases) {
        // Fresh rows for each case: sorting works in place, and rows of equal value would
        // otherwise keep the order left by the case before.
        std::vector<DayRow> rows = fixtureRows();
        sortDayRows(rows, SortState{c.column, c.descending});
        EXPECT_EQ(column(rows, 0), c.dates) << "column " << c.column << (c.descending ? " down" : " up");
    }
}

TEST(StatsTableTest, TheHourListSortsByEveryColumnBothWays) {
    DayTraffic day;
    // Only hours 0, 2 and 23 have downloads and only 0, 1 and 23 have uploads, so the many zero
    // hours show what happens to ties.
    day.down = {5, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9};
    day.up = {1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3};
    // Sorts all the hours and returns the first n, since the tail is mostly a long run of ties.
    auto first = [&](int c, bool descending, std::size_t n) {
        const auto hours = sortedHours(day, SortState{c, descending});
        return std::vector<int>(hours.begin(), hours.begin() + static_cast<std::ptrdiff_t>(n));
    };
    EXPECT_THAT(first(0, false, 3), ElementsAre(0, 1, 2));
    EXPECT_THAT(first(0, true, 3), ElementsAre(23, 22, 21));
    // Columns 1 and 3 share one expectation because the average is the same kilobytes over a fixed
    // 3600 seconds. Downwards that is 9, 7, 5 and then hour 1 as the first of the zeros.
    for (const int c : {1, 3}) {
        EXPECT_THAT(first(c, true, 4), ElementsAre(23, 2, 0, 1)) << c;
        EXPECT_THAT(first(c, false, 4), ElementsAre(1, 3, 4, 5)) << c;
    }
    for (const int c : {2, 4}) {
        EXPECT_THAT(first(c, true, 4), ElementsAre(23, 1, 0, 2)) << c;
        EXPECT_THAT(first(c, false, 3), ElementsAre(2, 3, 4)) << c;
    }
    // The checks above see only the front of the list; putting the hours back in order proves that
    // none is lost or doubled.
    const auto all = sortedHours(day, SortState{1, false});
    std::vector<int> sorted(all.begin(), all.end());
    std::sort(sorted.begin(), sorted.end());
    std::vector<int> expected(kHoursPerDay);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(sorted, expected) << "every hour once";
}

// One remembered column and direction for both lists.
TEST(StatsTableTest, TheSortStateIsSharedAndTheSameColumnReverses) {
    SortState sort;  // as loaded: by date, newest first
    // Clicking the column already in use reverses it, so the first click on the date column turns
    // newest first into oldest first.
    sort.click(0);
    EXPECT_EQ(sort, (SortState{0, false}));
    sort.click(1);  // day list, column 1: the direction stays
    EXPECT_EQ(sort, (SortState{1, false}));
    sort.click(1);  // the same column again: reversed
    EXPECT_EQ(sort, (SortState{1, true}));
    sort.click(1);  // column 1 of the hour list: reversed once more
    EXPECT_EQ(sort, (SortState{1, false}));
    // Moving to another column keeps the direction in force, here ascending; it does not go back
    // to a default.
    sort.click(3);
    EXPECT_EQ(sort, (SortState{3, false}));
}

TEST(StatsTableTest, TheViewerGetsTheEarliestAndTheLatestSelectedDate) {
    const std::vector<DayRow> rows = fixtureRows();
    // Copies rows by their index in fixtureRows, in the order given, as a selection might come.
    auto pick = [&](std::vector<std::size_t> indexes) {
        std::vector<DayRow> selected;
        for (std::size_t i : indexes) {
            selected.push_back(rows[i]);
        }
        return viewerRangeOf(selected);
    };
    // Three days in any order; one day gives the same date twice; a name that is not a date is
    // no day to show.
    EXPECT_EQ(pick({2, 0, 3}), (DateRange{20240229, 20240303}));
    EXPECT_EQ(pick({3, 0, 2}), (DateRange{20240229, 20240303}));
    EXPECT_EQ(pick({1}), (DateRange{20240302, 20240302}));
    // Rows 4 and 5 are passed over, so row 1 alone gives both ends of the range.
    EXPECT_EQ(pick({4, 1, 5}), (DateRange{20240302, 20240302}));
    EXPECT_EQ(pick({}), std::nullopt);
    EXPECT_EQ(pick({4, 5}), std::nullopt);

    // The data folder has a space in it on purpose: it must reach the viewer whole, as one
    // environment value and not among the arguments.
    const AppPaths paths = appPathsFor("/home/u/quibnet data", "/opt/quibnet/bin");
    const ViewerCommand command = viewerCommandOf(paths, DateRange{20240229, 20240303});
    EXPECT_EQ(command.program, "/opt/quibnet/bin/quibgfx");
    EXPECT_THAT(command.arguments, ElementsAre("20240229", "20240303"));
    EXPECT_THAT(command.environment, ElementsAre(EnvironmentVariable{"QUIBNET_HOME", "/home/u/quibnet data"}));
}

TEST(StatsTableTest, TheControlsFollowTheClientArea) {
    // The arguments are the client area's width and height, then the size shared by the two left
    // buttons, then that of the close button. With a margin of 10 the button row starts at 400 -
    // 10 - 22 = 368.
    const StatsLayout layout = statsLayoutOf(500, 400, 70, 22, 60, 22);
    EXPECT_EQ(layout.graphics, (ControlRect{10, 368, 70, 22}));
    // 10 + 70 + 5: the second button follows the first after a gap of 5 pixels.
    EXPECT_EQ(layout.exportButton, (ControlRect{85, 368, 70, 22}));
    EXPECT_EQ(layout.close, (ControlRect{430, 368, 60, 22}));
    // The window is split at half its height: the day list takes 200 - 2 * 10 = 180, and the hour
    // list starts at 200 and ends 8 pixels above the buttons.
    EXPECT_EQ(layout.dayList, (ControlRect{10, 10, 480, 180}));
    EXPECT_EQ(layout.hourList, (ControlRect{10, 200, 480, 160}));
    // An odd height: the half is rounded down.
    EXPECT_EQ(statsLayoutOf(500, 401, 70, 22, 60, 22).dayList.height, 180);
}

TEST(StatsTableTest, TheProgressBarTurnsFromRedToGreen) {
    // The second colour of the pair is the first with red and green swapped.
    EXPECT_EQ(progressColoursAt(0, 10), (ProgressColours{Rgb{150, 0, 0}, Rgb{0, 150, 0}}));
    // One third done moves 150 / 3 = 50 from red to green.
    EXPECT_EQ(progressColoursAt(1, 3), (ProgressColours{Rgb{100, 50, 0}, Rgb{50, 100, 0}}));
    EXPECT_EQ(progressColoursAt(3, 3), (ProgressColours{Rgb{0, 150, 0}, Rgb{150, 0, 0}}));
    // A total of 0 counts as finished, which also avoids dividing by zero; a done count above the
    // total is held to it.
    EXPECT_EQ(progressColoursAt(0, 0), progressColoursAt(3, 3));
    EXPECT_EQ(progressColoursAt(4000, 3650), progressColoursAt(1, 1));
}

TEST(StatsTableTest, TitlesComeFromTheStringTable) {
    EXPECT_EQ(statsDialogTitle(0), "Quibnet - Statistiques de trafic");
    EXPECT_EQ(statsDialogTitle(1), "Quibnet - Traffic statistics");
    // The column function gives the key of the title and tr looks it up in the language asked for,
    // 0 for French and 1 for English.
    EXPECT_EQ(tr(dayColumnTitle(1), 1), "Download (Mb)");
    EXPECT_EQ(tr(hourColumnTitle(0), 0), "Heure");
    EXPECT_EQ(tr(hourColumnTitle(4), 1), "Average upload (Kb/s)");
}

}  // namespace
}  // namespace quibnet
