/*
 * Turns traffic figures into the cell texts, sort keys and row orders of the two statistics lists,
 * and works out the viewer's command, the progress colours and the control places. Both lists
 * share one column scheme: 0 is the date or hour, 1 and 2 are totals, 3 and 4 averages of the same
 * kilobytes. Sorting takes one key per row, lets sortedOrder arrange positions, and then applies
 * these to the rows or hours. The sort state belongs to the caller.
 */
#include "traffic/StatsTable.h"

#include <algorithm>
#include <numeric>

#include "base/FormatText.h"

namespace quibnet {
namespace {

constexpr StringId kDayTitles[kStatsColumns] = {str::kColumnDate, str::kColumnDayDownload, str::kColumnDayUpload,
                                                str::kColumnAverageDownload, str::kColumnAverageUpload};
constexpr StringId kHourTitles[kStatsColumns] = {str::kColumnHour, str::kColumnHourDownload, str::kColumnHourUpload,
                                                 str::kColumnAverageDownload, str::kColumnAverageUpload};

// Columns 1 and 3 are download, 2 and 4 upload.
bool isDownloadColumn(int column) {
    return column == 1 || column == 3;
}

// Holds the hour inside the arrays: 24 reads the entry of 23, and -1 that of 0.
std::size_t hourIndex(int hour) {
    return static_cast<std::size_t>(std::clamp(hour, 0, kHoursPerDay - 1));
}

}  // namespace

std::string DayRow::dayText() const {
    return date ? dateText(*date) : fileName;
}

DayRow dayRowOf(const std::string& fileName, const DayTraffic& traffic) {
    const std::optional<int> date = dateOfDayLog(fileName);
    // The traffic is ignored here: whatever the file held, a name that is no date gets 0 in both
    // totals.
    if (!date) {
        return DayRow{fileName, std::nullopt, 0, 0};
    }
    return DayRow{fileName, date, traffic.downTotal(), traffic.upTotal()};
}

// A column out of range takes the title of the nearest end, in step with dayCellText, which treats
// those below 0 as 0 and those above 4 as 4.
StringId dayColumnTitle(int column) {
    return kDayTitles[std::clamp(column, 0, kStatsColumns - 1)];
}

StringId hourColumnTitle(int column) {
    return kHourTitles[std::clamp(column, 0, kStatsColumns - 1)];
}

std::string dayCellText(const DayRow& row, int column) {
    if (column <= 0) {
        return row.dayText();
    }
    // Total and average start from the same figure: 86400 kilobytes read "84.38 Mo" in column 1
    // and "1.00 Ko/s" in column 3.
    const double kilobytes = static_cast<double>(isDownloadColumn(column) ? row.downKB : row.upKB);
    if (column <= 2) {
        return formatText(kDayTotalFormat, kilobytes / 1024.0);
    }
    return formatText(kAverageFormat, kilobytes / kSecondsPerDay);
}

std::string hourCellText(int hour, const DayTraffic& day, int column) {
    if (column <= 0) {
        return formatText(kHourRangeFormat, hour, hour + 1);
    }
    const std::uint32_t kilobytes = (isDownloadColumn(column) ? day.down : day.up)[hourIndex(hour)];
    if (column <= 2) {
        // The format takes %s, so the number goes in as text; the temporary string lives until the
        // call has returned.
        return formatText(kHourTotalFormat, std::to_string(kilobytes).c_str());
    }
    return formatText(kAverageFormat, static_cast<double>(kilobytes) / kSecondsPerHour);
}

// The 0 of an undated file is below any YYYYMMDD, so such files come last with the newest first,
// and first when the direction is reversed.
std::uint64_t daySortKey(const DayRow& row, int column) {
    if (column <= 0) {
        return row.date ? static_cast<std::uint64_t>(*row.date) : 0;
    }
    return isDownloadColumn(column) ? row.downKB : row.upKB;
}

std::uint64_t hourSortKey(int hour, const DayTraffic& day, int column) {
    if (column <= 0) {
        return static_cast<std::uint64_t>(hour);
    }
    return (isDownloadColumn(column) ? day.down : day.up)[hourIndex(hour)];
}

// A new column keeps the direction: from the starting state, a click on column 1 sorts by
// download, still descending, and a second click makes it ascending.
void SortState::click(int clickedColumn) {
    if (clickedColumn == column) {
        descending = !descending;
    }
    column = clickedColumn;
}

std::vector<std::size_t> sortedOrder(const std::vector<std::uint64_t>& keys, bool descending) {
    std::vector<std::size_t> order(keys.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    if (descending) {
        // Entry i of the result is the position of the row that goes i-th: keys 5, 9, 5 give 1, 0,
        // 2. Reversing an ascending result instead would also reverse rows of equal keys, giving
        // 1, 2, 0.
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] > keys[b]; });
    } else {
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    }
    return order;
}

std::vector<std::size_t> dayRowOrder(const std::vector<DayRow>& rows, const SortState& sort) {
    std::vector<std::uint64_t> keys;
    keys.reserve(rows.size());
    for (const DayRow& row : rows) {
        keys.push_back(daySortKey(row, sort.column));
    }
    return sortedOrder(keys, sort.descending);
}

void sortDayRows(std::vector<DayRow>& rows, const SortState& sort) {
    const std::vector<std::size_t> order = dayRowOrder(rows, sort);
    std::vector<DayRow> sorted;
    sorted.reserve(rows.size());
    for (const std::size_t from : order) {
        // Each position occurs once in the order, so no row is moved from twice. Until the
        // assignment below, rows holds only moved-from entries.
        sorted.push_back(std::move(rows[from]));
    }
    rows = std::move(sorted);
}

std::array<int, kHoursPerDay> sortedHours(const DayTraffic& day, const SortState& sort) {
    std::vector<std::uint64_t> keys;
    for (int hour = 0; hour < kHoursPerDay; ++hour) {
        keys.push_back(hourSortKey(hour, day, sort.column));
    }
    const std::vector<std::size_t> order = sortedOrder(keys, sort.descending);
    std::array<int, kHoursPerDay> hours{};
    // Keys were added from hour 0 up, so a position is the hour itself. There must be exactly
    // kHoursPerDay of them, or this would write past the array.
    std::transform(order.begin(), order.end(), hours.begin(), [](std::size_t h) { return static_cast<int>(h); });
    return hours;
}

std::optional<DateRange> viewerRangeOf(const std::vector<DayRow>& selected) {
    std::optional<DateRange> range;
    for (const DayRow& row : selected) {
        if (!row.date) {
            continue;
        }
        // The range starts from the first dated row, not from 0, which would win every min.
        // Selection order does not matter: 20240131 then 20240105 gives 20240105 to 20240131.
        if (!range) {
            range = DateRange{*row.date, *row.date};
        }
        range->first = std::min(range->first, *row.date);
        range->last = std::max(range->last, *row.date);
    }
    return range;
}

ViewerCommand viewerCommandOf(const AppPaths& paths, const DateRange& range) {
    return ViewerCommand{paths.programDir / kViewerProgramName,
                         {dateText(range.first), dateText(range.last)},
                         {EnvironmentVariable{kHomeEnvVar, paths.appDir.string()}}};
}

std::string statsDialogTitle(int language) {
    return kTitlePrefix + tr(str::kTrafficStatistics, language);
}

ProgressColours progressColoursAt(std::size_t position, std::size_t total) {
    constexpr int kFull = 150;
    // Nothing to do is all done; a position past the end stays at the end.
    const int b = total == 0 ? kFull : static_cast<int>(std::min(position, total) * kFull / total);
    // Position 3 of 12 gives b = 37, the half dropped: bar (113, 37, 0) on background (37, 113,
    // 0).
    return ProgressColours{Rgb{kFull - b, b, 0}, Rgb{b, kFull - b, 0}};
}

// With cy = 440, half is 200: the day list covers rows 10 to 210 and the hour list 220 to 400. The
// 40 rows left hold the buttons, which end 10 above the bottom edge and stay clear of the list up
// to a height of 30.
StatsLayout statsLayoutOf(int cx, int cy, int buttonWidth, int buttonHeight, int closeWidth, int closeHeight) {
    const int half = (cy - 40) / 2;
    return StatsLayout{
        .graphics = {10, cy - buttonHeight - 10, buttonWidth, buttonHeight},
        .exportButton = {buttonWidth + 15, cy - buttonHeight - 10, buttonWidth, buttonHeight},
        .close = {cx - closeWidth - 10, cy - closeHeight - 10, closeWidth, closeHeight},
        .dayList = {10, 10, cx - 20, half},
        .hourList = {10, half + 20, cx - 20, half - 20},
    };
}

}  // namespace quibnet
