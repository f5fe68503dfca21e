#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/StringTable.h"
#include "platform/Clock.h"
#include "platform/SystemInfo.h"
#include "traffic/DayHistory.h"

namespace quibnet {

// What the statistics dialog shows and does, without a window: the rows of its two lists, their
// texts, their sorting, the graph viewer's command line and the places of its controls. The
// headless commands print the same rows with the same texts.

inline constexpr int kStatsColumns = 5;
// Cell texts, the same in both languages.
inline constexpr const char* kDayTotalFormat = "%.2f Mo";         // kilobytes / 1024
inline constexpr const char* kAverageFormat = "%.2f Ko/s";        // kilobytes / seconds of the day or hour
inline constexpr const char* kHourTotalFormat = "%s Ko";          // the stored value
inline constexpr const char* kHourRangeFormat = "%02dh - %02dh";  // hour, hour + 1
// "Quibnet - Traffic statistics", "Quibnet - Graphics".
inline constexpr const char* kTitlePrefix = "Quibnet - ";

// One row of the day list: one daily file.
struct DayRow {
    std::string fileName;     // "20240131.LOG"
    std::optional<int> date;  // nullopt for a file whose name is not a date: it shows 0
    std::uint64_t downKB = 0;
    std::uint64_t upKB = 0;

    // Column 0: the date YYYYMMDD; for a name that is not a date, the whole name.
    std::string dayText() const;
    friend bool operator==(const DayRow&, const DayRow&) = default;
};

// The row of one daily file with its totals.
DayRow dayRowOf(const std::string& fileName, const DayTraffic& traffic);

// Column titles: date, download, upload, the two averages; the hour list says Time and Kb.
StringId dayColumnTitle(int column);
StringId hourColumnTitle(int column);

// "20240131", "84.38 Mo", "12.30 Mo", "1.00 Ko/s", "0.15 Ko/s".
std::string dayCellText(const DayRow& row, int column);
// "05h - 06h", "1800 Ko", "93 Ko", "0.50 Ko/s", "0.03 Ko/s".
std::string hourCellText(int hour, const DayTraffic& day, int column);

// The value a column sorts by: the date (0 for a name that is not one), the hour, or the
// kilobytes, whose order is also the order of the averages.
std::uint64_t daySortKey(const DayRow& row, int column);
std::uint64_t hourSortKey(int hour, const DayTraffic& day, int column);

// The sort order of both lists: one remembered column and one direction serve the two of them.
// It starts as the day list is loaded, by date, newest first.
struct SortState {
    int column = 0;
    bool descending = true;

    // A click on a column header: the same column again reverses the direction.
    void click(int clickedColumn);
    friend bool operator==(const SortState&, const SortState&) = default;
};

// Positions 0..n-1 ordered by key, the rows of equal keys keeping their order.
std::vector<std::size_t> sortedOrder(const std::vector<std::uint64_t>& keys, bool descending);
// Where each row goes in the order of a sort: the positions of the rows, sorted.
std::vector<std::size_t> dayRowOrder(const std::vector<DayRow>& rows, const SortState& sort);
// The day rows sorted in place by a column.
void sortDayRows(std::vector<DayRow>& rows, const SortState& sort);
// The 24 hours of a day in the order of a sort.
std::array<int, kHoursPerDay> sortedHours(const DayTraffic& day, const SortState& sort);

// ---- The graph viewer ----
inline constexpr const char* kViewerProgramName = "quibgfx";
// The earliest and the latest date of the selected days; nullopt when no selected row is a date.
struct DateRange {
    int first = 0;
    int last = 0;
    friend bool operator==(const DateRange&, const DateRange&) = default;
};
std::optional<DateRange> viewerRangeOf(const std::vector<DayRow>& selected);
// quibgfx beside the program, "FIRST LAST", and the app folder in QUIBNET_HOME so that the viewer
// reads the same daily files whatever chose the folder (--home included).
struct ViewerCommand {
    std::filesystem::path program;
    std::vector<std::string> arguments;
    std::vector<EnvironmentVariable> environment;
};
ViewerCommand viewerCommandOf(const AppPaths& paths, const DateRange& range);

// ---- Window ----
std::string statsDialogTitle(int language);

// What a statistics dialog is given when it opens: the language of the main window at that
// moment, the app folder (LOGFILES, EXPORTS) and the program's folder (the viewer), the program
// launcher for the viewer and the clock that names the exports.
struct StatsDialogSetup {
    int language = 1;
    AppPaths paths;
    ProgramLauncher* launcher = nullptr;  // null: the viewer is not started
    const Clock* clock = nullptr;         // null: the system's clock
};

// The progress bar at `position` of `total`: with b = position x 150 / total, the bar RGB(150 - b,
// b, 0) turns from red to green while its background RGB(b, 150 - b, 0) turns from green to red.
struct Rgb {
    int red = 0, green = 0, blue = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};
struct ProgressColours {
    Rgb bar;
    Rgb background;
    friend bool operator==(const ProgressColours&, const ProgressColours&) = default;
};
ProgressColours progressColoursAt(std::size_t position, std::size_t total);

// The places of the dialog's controls for a client area of cx x cy, from the sizes of the
// Graphics button (Export takes the same) and of the Close button.
struct ControlRect {
    int x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const ControlRect&, const ControlRect&) = default;
};
struct StatsLayout {
    ControlRect graphics, exportButton, close, dayList, hourList;
};
StatsLayout statsLayoutOf(int cx, int cy, int buttonWidth, int buttonHeight, int closeWidth, int closeHeight);

}  // namespace quibnet
