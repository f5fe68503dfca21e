/*
 * Turns a range of daily traffic files into what a graph shows: bars, pixel columns, a vertical
 * scale, date labels and texts. loadGraphDays fills one entry per calendar day, and from there a
 * day is an index counted from firstDate, which dateAt turns back into a date. barsOf cuts a span
 * of those days into hour or day bars; columnsOf, barAt and axisLabelsOf then work on bar indexes
 * and a width in pixels. GraphZoom keeps the span on show and the earlier ones. Bars and all that
 * is derived from them belong to one span, so they have to be made again when it changes.
 */
#include "traffic/GraphData.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

#include "base/FormatText.h"

namespace quibnet {
namespace {

// The position is the power of 1024 that divides the kilobytes, so the order matters: index 2
// stands for 1024 * 1024 KB.
constexpr std::array<StringId, 4> kUnits = {str::kUnitKilobytes, str::kUnitMegabytes, str::kUnitGigabytes,
                                            str::kUnitTerabytes};
constexpr double kKilo = 1024.0;
constexpr int kTargetSteps = 5;

// The unit of a number of kilobytes: the largest one that keeps it at 1 or more.
std::size_t unitIndexOf(double kilobytes) {
    std::size_t unit = 0;
    // 1023 stays at unit 0 and 1024 moves to unit 1. The first condition stops at the last unit,
    // where larger amounts simply get larger numbers.
    while (unit + 1 < kUnits.size() && kilobytes >= std::pow(kKilo, static_cast<double>(unit + 1))) {
        ++unit;
    }
    return unit;
}

std::string dayAndHour(const GraphDays& days, const Bar& bar) {
    const std::string date = displayDate(days.dateAt(bar.day));
    // A negative hour marks the bar of a whole day, which shows its date alone. Hour 14 passes 14
    // and 15 to the format, and hour 23 passes 23 and 24.
    return bar.hour < 0 ? date : date + " " + formatText(kHourRangeFormat, bar.hour, bar.hour + 1);
}

}  // namespace

// Takes the two days in either order and returns them sorted. When both texts are bad, the error
// names the first.
Result<DateRange> parseGraphRange(const std::string& first, const std::string& last) {
    const std::optional<int> a = parseDate(first);
    const std::optional<int> b = parseDate(last);
    for (const auto& [date, text] : {std::pair{a, &first}, std::pair{b, &last}}) {
        if (!date) {
            return Error{"'" + *text + "' is not a date: give the days as YYYYMMDD", 0};
        }
    }
    const DateRange range{std::min(*a, *b), std::max(*a, *b)};
    // Both ends belong to the range, so it has one day more than the difference: 20240101 to
    // 20240131 differs by 30 and holds 31 days. Hence >= and not >.
    if (dayNumberOf(range.last) - dayNumberOf(range.first) >= kMaxGraphDays) {
        return Error{
            "the range " + displayDate(range.first) + " to " + displayDate(range.last) + " is longer than a century",
            0};
    }
    return range;
}

int GraphDays::dateAt(std::size_t day) const {
    // Goes through the day number because adding to YYYYMMDD would run past the month's end: day 1
    // after 20240131 is 20240201.
    return dateOfDayNumber(dayNumberOf(firstDate) + static_cast<std::int64_t>(day));
}

// Expects range.first not after range.last, as parseGraphRange returns it; the size of the day
// list is computed from their difference.
GraphDays loadGraphDays(const std::filesystem::path& logFolder, const DateRange& range, const CancelCheck& cancelled,
                        WorkProgress& progress) {
    GraphDays loaded;
    loaded.firstDate = range.first;
    const std::int64_t first = dayNumberOf(range.first);
    loaded.days.resize(static_cast<std::size_t>(dayNumberOf(range.last) - first + 1));
    const Result<DayLogFolder> folder = DayLogFolder::open(logFolder);
    if (!folder) {
        // Progress is started with no steps here too, so it gets its start on either path.
        progress.start(str::kLoadingData, 0);
        return loaded;  // no history: every day at 0
    }
    // Only the days that have a file are read: a range of years costs what its files cost.
    std::vector<std::pair<std::size_t, std::string>> wanted;
    for (const std::string& name : folder->ListLogFiles()) {
        const std::optional<int> date = dateOfDayLog(name);
        if (date && *date >= range.first && *date <= range.last) {
            // The index is the distance in days from the start of the range: with 20240130 first,
            // the file of 20240201 goes to entry 2.
            wanted.emplace_back(static_cast<std::size_t>(dayNumberOf(*date) - first), name);
        }
    }
    // Started after the filtering, since the number of steps is known only now.
    progress.start(str::kLoadingData, wanted.size());
    for (const auto& [day, name] : wanted) {
        // Asked before each file. The names come newest first, so a cancelled load holds the
        // latest days and leaves the older ones at 0; nothing set in the result says that it was
        // cut short.
        if (cancelled()) {
            break;
        }
        loaded.days[day] = folder->readDay(name);
        progress.step();
    }
    return loaded;
}

std::vector<Bar> barsOf(const GraphDays& days, const DaySpan& span) {
    std::vector<Bar> bars;
    // A span that reaches past the loaded days gives no bars at all rather than a part of them.
    if (days.days.empty() || span.firstDay > span.lastDay || span.lastDay >= days.days.size()) {
        return bars;
    }
    const bool hourly = span.count() <= kHourBarsMaxDays;
    bars.reserve(hourly ? span.count() * kHoursPerDay : span.count());
    for (std::size_t d = span.firstDay; d <= span.lastDay; ++d) {
        const DayTraffic& day = days.days[d];
        if (!hourly) {
            // The -1 marks a whole-day bar; dayAndHour and axisLabelsOf tell the two kinds apart
            // by the sign of the hour.
            bars.push_back(Bar{d, -1, day.downTotal(), day.upTotal()});
            continue;
        }
        for (int h = 0; h < kHoursPerDay; ++h) {
            bars.push_back(Bar{d, h, day.down[static_cast<std::size_t>(h)], day.up[static_cast<std::size_t>(h)]});
        }
    }
    return bars;
}

std::vector<Column> columnsOf(const std::vector<Bar>& bars, int width) {
    std::vector<Column> columns;
    if (bars.empty() || width <= 0) {
        return columns;
    }
    const auto n = bars.size();
    // With room for all, each bar gets a column of its own and there may be fewer columns than
    // pixels.
    if (n <= static_cast<std::size_t>(width)) {
        for (std::size_t i = 0; i < n; ++i) {
            columns.push_back(Column{i, i, bars[i].down, bars[i].up});
        }
        return columns;
    }
    columns.reserve(static_cast<std::size_t>(width));
    for (int x = 0; x < width; ++x) {
        Column column;
        // Integer division shares the bars out without gaps or overlaps: 10 bars on 4 pixels give
        // 0-1, 2-4, 5-6 and 7-9. More bars than pixels is what guarantees each column at least
        // one.
        column.firstBar = static_cast<std::size_t>(x) * n / static_cast<std::size_t>(width);
        column.lastBar = (static_cast<std::size_t>(x) + 1) * n / static_cast<std::size_t>(width) - 1;
        for (std::size_t i = column.firstBar; i <= column.lastBar; ++i) {
            // The highest value and not the sum or mean, so a short peak stays visible when many
            // bars share a pixel. The two maxima may come from different bars.
            column.down = std::max(column.down, bars[i].down);
            column.up = std::max(column.up, bars[i].up);
        }
        columns.push_back(column);
    }
    return columns;
}

std::size_t barAt(std::size_t bars, int width, int x) {
    if (bars == 0 || width <= 0) {
        return 0;
    }
    // A position outside the plot counts as its nearest edge. With 10 bars on 4 pixels, x = 1
    // gives bar 2, the first bar of that column. Without bars the result is 0 as well, so a caller
    // must check for an empty list before indexing.
    const auto clamped = static_cast<std::size_t>(std::clamp(x, 0, width - 1));
    return std::min(bars - 1, clamped * bars / static_cast<std::size_t>(width));
}

std::string Axis::labelAt(int graduation) const {
    // The value is in the axis's unit, not in kilobytes: graduation 3 of a step of 0.2 reads
    // "0.6".
    const double value = step * graduation;
    // Whole numbers without decimals; a step under 1 with as many as it needs.
    if (step >= 1) {
        return formatText("%.0f", value);
    }
    return formatText(step >= 0.1 ? "%.1f" : "%.2f", value);
}

// Chooses the unit from the maximum, then a round step, then enough steps to cover it. 3000 KB is
// 2.93 in units of 1024; a fifth of that is 0.59, the step becomes 1, and three steps put the top
// at 3072 KB.
Axis axisOf(std::uint64_t maxKB, bool hourBars, int language) {
    Axis axis;
    const std::size_t unit = unitIndexOf(static_cast<double>(std::max<std::uint64_t>(maxKB, 1)));
    axis.unitKB = std::pow(kKilo, static_cast<double>(unit));
    axis.unit = tr(kUnits[unit], language);
    axis.caption = trWith(hourBars ? str::kGraphPerHour : str::kGraphPerDay, language, axis.unit);
    // At least 1, so a graph with no traffic still gets a scale and the logarithm below never sees
    // 0.
    const double top = std::max(static_cast<double>(maxKB) / axis.unitKB, 1.0);
    // A step of 1, 2 or 5 times a power of ten giving about five graduations.
    const double raw = top / kTargetSteps;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    axis.step = magnitude;
    // The first factor that reaches the raw step wins. For 700 KB the raw step is 140 and the
    // magnitude 100: 100 is too small, 200 is taken, and four steps end at 800. The factor 10
    // covers raw steps above 5 magnitudes.
    for (const double factor : {1.0, 2.0, 5.0, 10.0}) {
        axis.step = factor * magnitude;
        if (axis.step >= raw) {
            break;
        }
    }
    // The small subtraction keeps a rounding error from adding an empty graduation when the
    // maximum falls exactly on one.
    axis.steps = std::max(1, static_cast<int>(std::ceil(top / axis.step - 1e-9)));
    axis.topKB = static_cast<std::uint64_t>(std::llround(axis.step * axis.steps * axis.unitKB));
    return axis;
}

std::string amountText(std::uint64_t kilobytes, int language) {
    const std::size_t unit = unitIndexOf(static_cast<double>(kilobytes));
    const std::string name = tr(kUnits[unit], language);
    // Kilobytes are whole numbers and get no decimals; from 1024 on two are shown, so 1536 reads
    // "1.50" in the next unit.
    if (unit == 0) {
        return std::to_string(kilobytes) + " " + name;
    }
    return formatText("%.2f", static_cast<double>(kilobytes) / std::pow(kKilo, static_cast<double>(unit))) + " " + name;
}

std::string barText(const GraphDays& days, const Bar& bar, int language) {
    // The format comes from the string table, so each translation must take three strings in this
    // order: date, download, upload. The temporary strings live until the call returns.
    return formatText(tr(str::kGraphBarValue, language).c_str(), dayAndHour(days, bar).c_str(),
                      amountText(bar.down, language).c_str(), amountText(bar.up, language).c_str());
}

std::string totalsText(const GraphDays& days, const DaySpan& span, int language) {
    std::uint64_t down = 0;
    std::uint64_t up = 0;
    // Sums the days and not the bars, so the totals do not depend on whether hours or days are
    // drawn. Days past the loaded ones are left out.
    for (std::size_t d = span.firstDay; d <= span.lastDay && d < days.days.size(); ++d) {
        down += days.days[d].downTotal();
        up += days.days[d].upTotal();
    }
    const std::string first = displayDate(days.dateAt(span.firstDay));
    if (span.count() == 1) {
        return formatText(tr(str::kGraphTotalsOneDay, language).c_str(), first.c_str(),
                          amountText(down, language).c_str(), amountText(up, language).c_str());
    }
    return formatText(tr(str::kGraphTotals, language).c_str(), first.c_str(),
                      displayDate(days.dateAt(span.lastDay)).c_str(), amountText(down, language).c_str(),
                      amountText(up, language).c_str());
}

// Tries the label steps from fine to coarse and keeps the first whose labels fit side by side.
// textWidth measures in the caller's font, in the same pixels as width; each label carries the
// index of its bar.
std::vector<AxisLabel> axisLabelsOf(const GraphDays& days, const std::vector<Bar>& bars, int width,
                                    const std::function<int(const std::string&)>& textWidth) {
    std::vector<AxisLabel> labels;
    if (bars.empty() || width <= 0) {
        return labels;
    }
    constexpr int kGap = 12;  // pixels between two labels at least
    const double barWidth = static_cast<double>(width) / static_cast<double>(bars.size());
    const auto fits = [&](double barsApart, const std::string& widest) {
        // With 24 bars on 480 pixels and a text 30 wide, a label needs 42: steps of 1 and 2 bars
        // give 20 and 40, a step of 3 gives 60 and is taken.
        return barsApart * barWidth >= textWidth(widest) + kGap;
    };
    const auto dateOf = [&](const Bar& bar) { return days.dateAt(bar.day); };

    if (bars.front().hour >= 0) {
        // Past a day, whole days: only midnights, which show the date.
        for (const int every : {1, 2, 3, 4, 6, 12, 24, 48, 168}) {
            if (!fits(every, "00/00")) {
                continue;
            }
            // The steps up to 24 divide the day, so counting from a first bar at hour 0 meets each
            // midnight and the date is not skipped.
            for (std::size_t i = 0; i < bars.size(); i += static_cast<std::size_t>(every)) {
                const int date = dateOf(bars[i]);
                labels.push_back({i, bars[i].hour == 0 ? formatText("%02d/%02d", date % 100, date / 100 % 100)
                                                       : formatText("%02dh", bars[i].hour)});
            }
            return labels;
        }
        const int date = dateOf(bars.front());
        return {{0, formatText("%02d/%02d", date % 100, date / 100 % 100)}};
    }
    for (const int every : {1, 2, 7}) {
        if (fits(every, "00/00/0000")) {
            // These steps count from the first bar shown, so a step of 7 follows that day and not
            // the start of a week.
            for (std::size_t i = 0; i < bars.size(); i += static_cast<std::size_t>(every)) {
                labels.push_back({i, displayDate(dateOf(bars[i]))});
            }
            return labels;
        }
    }
    // Calendar boundaries: the first of a month, or the first of January, some 30.4 and 365.25
    // days apart.
    const auto atBoundaries = [&](bool years, int every) {
        for (std::size_t i = 0; i < bars.size(); ++i) {
            const int date = dateOf(bars[i]);
            const int day = date % 100;
            const int month = date / 100 % 100;
            const int year = date / 10000;
            // Steps are anchored to the calendar and not to the first bar: every 3 months marks
            // January, April, July and October, every 5 years 2020 and 2025. The first label can
            // therefore stand well after bar 0.
            if (day != 1 || (years && (month != 1 || year % every != 0)) || (!years && (month - 1) % every != 0)) {
                continue;
            }
            labels.push_back({i, years ? std::to_string(year) : formatText("%02d/%04d", month, year)});
        }
        return labels;
    };
    for (const int months : {1, 3, 6}) {
        if (fits(30.4 * months, "00/0000")) {
            return atBoundaries(false, months);
        }
    }
    for (const int years : {1, 2, 5, 10, 20, 50}) {
        if (fits(365.25 * years, "0000")) {
            return atBoundaries(true, years);
        }
    }
    // Too narrow for any step: the first day alone.
    return {{0, displayDate(dateOf(bars.front()))}};
}

// Takes two bar indexes in either order and widens them to whole days. Two hours of the only day
// shown therefore change nothing, and the result is false.
bool GraphZoom::zoomTo(const std::vector<Bar>& bars, std::size_t a, std::size_t b) {
    if (bars.empty()) {
        return false;
    }
    a = std::min(a, bars.size() - 1);
    b = std::min(b, bars.size() - 1);
    const DaySpan wanted{std::min(bars[a].day, bars[b].day), std::max(bars[a].day, bars[b].day)};
    // An unchanged span is not pushed, so each zoomOut brings back a different view.
    if (wanted == shown_) {
        return false;
    }
    back_.push_back(shown_);
    shown_ = wanted;
    return true;
}

bool GraphZoom::zoomOut() {
    if (back_.empty()) {
        return false;
    }
    shown_ = back_.back();
    back_.pop_back();
    return true;
}

void GraphZoom::showAll() {
    // The history goes too: zoomOut has nothing to return to after this.
    back_.clear();
    shown_ = all_;
}

std::string graphWindowTitle(const DateRange& range, int language) {
    std::string title = kTitlePrefix + tr(str::kGraphics, language) + " : " + displayDate(range.first);
    // A range of one day shows its date once.
    if (range.last != range.first) {
        title += " - " + displayDate(range.last);
    }
    return title;
}

}  // namespace quibnet
