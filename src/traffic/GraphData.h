#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/StringTable.h"
#include "platform/Result.h"
#include "traffic/DayHistory.h"
#include "traffic/StatsTable.h"
#include "traffic/StatsWorker.h"

namespace quibnet {

// What the graph viewer (quibgfx FIRST LAST) shows, without a window: the days of the range read
// from the daily files, bars per hour for a short range and per day for a long one, the axis in
// the user's units, the totals, the text of the bar under the mouse and the zoom.

// Up to a week one bar per hour (168 bars at most), beyond it one bar per day.
inline constexpr std::size_t kHourBarsMaxDays = 7;
// A range longer than a century is refused rather than read.
inline constexpr std::int64_t kMaxGraphDays = 36525;

// The range of the viewer's command line: two dates YYYYMMDD, the earlier first or not; a text
// that is not a date, or a range longer than kMaxGraphDays, is an error saying so.
Result<DateRange> parseGraphRange(const std::string& first, const std::string& last);

// The calendar days of a range, each with its hours (0 where no file was saved).
struct GraphDays {
    int firstDate = 0;  // YYYYMMDD
    std::vector<DayTraffic> days;

    int dateAt(std::size_t day) const;
};
// One step of the progress per day of the range that has a file; a cancel keeps the days read
// so far and leaves the others at 0.
GraphDays loadGraphDays(const std::filesystem::path& logFolder, const DateRange& range, const CancelCheck& cancelled,
                        WorkProgress& progress);

// The days [firstDay, lastDay] of a GraphDays, by index.
struct DaySpan {
    std::size_t firstDay = 0;
    std::size_t lastDay = 0;
    std::size_t count() const { return lastDay - firstDay + 1; }
    friend bool operator==(const DaySpan&, const DaySpan&) = default;
};

// One bar: a day, or an hour of a day.
struct Bar {
    std::size_t day = 0;  // index in GraphDays::days
    int hour = -1;        // -1 for a bar of the whole day
    std::uint64_t down = 0;
    std::uint64_t up = 0;
    friend bool operator==(const Bar&, const Bar&) = default;
};
std::vector<Bar> barsOf(const GraphDays& days, const DaySpan& span);

// What one pixel column of the chart shows when the bars are more than the pixels: the highest
// bar of those it covers, so a peak never disappears.
struct Column {
    std::size_t firstBar = 0;
    std::size_t lastBar = 0;
    std::uint64_t down = 0;
    std::uint64_t up = 0;
};
std::vector<Column> columnsOf(const std::vector<Bar>& bars, int width);
// The bar under x (0 <= x < width) when bars.size() bars share the width.
std::size_t barAt(std::size_t bars, int width, int x);

// The vertical axis: from 0 to top, `steps` graduations, in one unit of the user's language
// (Ko, Mo, Go, To in French; Kb, Mb, Gb, Tb in English, a kilobyte being 1024 bytes).
struct Axis {
    std::uint64_t topKB = 0;                    // the value at the top of the chart
    double step = 1;                            // between two graduations, in the unit
    int steps = 1;                              // graduations above 0
    double unitKB = 1;                          // kilobytes per unit
    std::string unit;                           // "Mo"
    std::string caption;                        // "Mo par jour" / "Mb per day"
    std::string labelAt(int graduation) const;  // "250", "2.5"
};
Axis axisOf(std::uint64_t maxKB, bool hourBars, int language);

// "812 Ko", "1.62 Mo", "4.00 Go", in the unit that keeps the number under 1024.
std::string amountText(std::uint64_t kilobytes, int language);
// "02/03/2024 05h - 06h : download 1.76 Mo, upload 0 Ko" (or the day alone for a day's bar).
std::string barText(const GraphDays& days, const Bar& bar, int language);
// "Du 01/03/2024 au 31/03/2024 : download 84.38 Mo, upload 2.51 Mo".
std::string totalsText(const GraphDays& days, const DaySpan& span, int language);
// The labels along the horizontal axis, as many as fit without touching: hour bars every 1, 2,
// 3, 4, 6, 12 or 24 hours ("05h", "02/03" at midnight); day bars every 1, 2 or 7 days
// ("02/03/2024"), at the first of every 1, 3 or 6 months ("03/2024") or of every 1, 2, 5, 10, 20
// or 50 years ("2024"). textWidth gives a text's width in pixels.
struct AxisLabel {
    std::size_t bar = 0;
    std::string text;
    friend bool operator==(const AxisLabel&, const AxisLabel&) = default;
};
std::vector<AxisLabel> axisLabelsOf(const GraphDays& days, const std::vector<Bar>& bars, int width,
                                    const std::function<int(const std::string&)>& textWidth);

// The shown days and the zoom steps that led there.
class GraphZoom {
public:
    explicit GraphZoom(std::size_t days) : all_{0, days == 0 ? 0 : days - 1}, shown_(all_) {}

    const DaySpan& shown() const { return shown_; }
    bool zoomed() const { return !(shown_ == all_); }
    // The days of bars a to b (either order) of the bars of the shown span; a range within one
    // day shows that day's hours. Returns false when nothing changed.
    bool zoomTo(const std::vector<Bar>& bars, std::size_t a, std::size_t b);
    // One step back; false at the whole range.
    bool zoomOut();
    void showAll();

private:
    DaySpan all_;
    DaySpan shown_;
    std::vector<DaySpan> back_;
};

// "Quibnet - Graphics : 01/03/2024 - 31/03/2024"
std::string graphWindowTitle(const DateRange& range, int language);

}  // namespace quibnet
