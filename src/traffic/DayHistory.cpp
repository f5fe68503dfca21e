/*
 * Turns daily traffic files into hourly numbers and does the date arithmetic that goes with them.
 * A folder is opened once and its names listed newest first; readDay then takes one name, loads
 * the file into a shared buffer and lets parseDayLog pick out the hour keys. Dates travel as plain
 * YYYYMMDD integers and become day numbers where days have to be counted. Text becomes a date
 * through parseDate, which refuses what is not in the calendar, while the formatting and
 * conversion functions take their number as given.
 */
#include "traffic/DayHistory.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <numeric>

#include "base/FormatText.h"
#include "base/ProfileStore.h"
#include "traffic/DayStats.h"

namespace quibnet {
namespace {

namespace chr = std::chrono;

constexpr char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool endsWithNoCase(std::string_view text, std::string_view end) {
    // The length test comes first: without it a shorter text would make the iterator start before
    // its beginning.
    return text.size() >= end.size() &&
           std::equal(end.begin(), end.end(), text.end() - static_cast<std::ptrdiff_t>(end.size()),
                      [](char a, char b) { return lowerAscii(a) == lowerAscii(b); });
}

// Splits the decimal digits, 20240131 into 2024, 1 and 31, without checking them; isCalendarDate
// asks ok() for that.
chr::year_month_day ymdOf(int yyyymmdd) {
    return chr::year_month_day{chr::year{yyyymmdd / 10000}, chr::month{static_cast<unsigned>(yyyymmdd / 100 % 100)},
                               chr::day{static_cast<unsigned>(yyyymmdd % 100)}};
}

// "D05" or "u17" as (download?, hour); nullopt for any other key.
std::optional<std::pair<bool, int>> hourKeyOf(std::string_view name) {
    if (name.size() != 3) {
        return std::nullopt;
    }
    const char kind = lowerAscii(name[0]);
    if ((kind != 'd' && kind != 'u') || name[1] < '0' || name[1] > '9' || name[2] < '0' || name[2] > '9') {
        return std::nullopt;
    }
    const int hour = (name[1] - '0') * 10 + (name[2] - '0');
    // Two digits reach 99, so this keeps the hour usable as an array index: "D23" passes, "D24"
    // does not.
    if (hour >= kHoursPerDay) {
        return std::nullopt;
    }
    return std::pair{kind == 'd', hour};
}

}  // namespace

std::uint64_t DayTraffic::downTotal() const {
    // The type of the start value is the type of the sum; a plain 0 would add up in int.
    return std::accumulate(down.begin(), down.end(), std::uint64_t{0});
}

std::uint64_t DayTraffic::upTotal() const {
    return std::accumulate(up.begin(), up.end(), std::uint64_t{0});
}

bool isCalendarDate(int yyyymmdd) {
    // The bounds keep the year at four digits, so dateText gives eight characters that parseDate
    // accepts again. ok() then refuses days such as 20230229.
    return yyyymmdd >= 10000101 && yyyymmdd <= 99991231 && ymdOf(yyyymmdd).ok();
}

std::optional<int> parseDate(std::string_view text) {
    if (text.size() != 8 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    // Eight digits make at most 99999999, which fits an int.
    int value = 0;
    for (const char c : text) {
        value = value * 10 + (c - '0');
    }
    return isCalendarDate(value) ? std::optional<int>(value) : std::nullopt;
}

std::string dateText(int yyyymmdd) {
    return formatText("%08d", yyyymmdd);
}

std::string displayDate(int yyyymmdd) {
    return formatText("%02d/%02d/%04d", yyyymmdd % 100, yyyymmdd / 100 % 100, yyyymmdd / 10000);
}

std::int64_t dayNumberOf(int yyyymmdd) {
    // Needs a calendar date. 19700101 gives 0 and 19700102 gives 1, so the difference of two
    // results is a number of days across months and leap years.
    return chr::sys_days{ymdOf(yyyymmdd)}.time_since_epoch().count();
}

int dateOfDayNumber(std::int64_t days) {
    const chr::year_month_day ymd{chr::sys_days{chr::days{days}}};
    return static_cast<int>(ymd.year()) * 10000 + static_cast<int>(static_cast<unsigned>(ymd.month())) * 100 +
           static_cast<int>(static_cast<unsigned>(ymd.day()));
}

bool isDayLogName(std::string_view fileName) {
    // Strictly longer, so a file called just ".LOG" does not count.
    return fileName.size() > kDayLogExtension.size() && endsWithNoCase(fileName, kDayLogExtension);
}

std::optional<int> dateOfDayLog(std::string_view fileName) {
    if (!isDayLogName(fileName)) {
        return std::nullopt;
    }
    return parseDate(fileName.substr(0, fileName.size() - kDayLogExtension.size()));
}

std::string dayLogNameOf(int yyyymmdd) {
    return dateText(yyyymmdd) + std::string(kDayLogExtension);
}

std::filesystem::path dayLogFolderOf(const AppPaths& paths) {
    return paths.appDir / kDayLogFolderName;
}

std::uint32_t leadingNumber(std::string_view text) {
    std::uint32_t n = 0;
    for (std::size_t i = 0; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        n = n * 10u + static_cast<std::uint32_t>(text[i] - '0');
    }
    return n;
}

DayTraffic parseDayLog(std::string_view content) {
    DayTraffic day;
    std::array<bool, 2 * kHoursPerDay> seen{};
    profile::forEachKey(content, kDayLogSection, [&](std::string_view name, std::string_view value) {
        const auto key = hourKeyOf(name);
        if (!key) {
            return;
        }
        const auto [download, hour] = *key;
        // Downloads take slots 0 to 23 and uploads 24 to 47: "D05" is 5, "U05" is 29.
        const std::size_t slot = static_cast<std::size_t>(hour) + (download ? 0 : kHoursPerDay);
        if (seen[slot]) {
            return;  // the first of duplicated keys is the one the reads give
        }
        // Marked whatever the value is: "D05=abc" followed by "D05=7" leaves the hour at 0.
        seen[slot] = true;
        (download ? day.down : day.up)[static_cast<std::size_t>(hour)] = leadingNumber(value);
    });
    return day;
}

Result<DayLogFolder> DayLogFolder::open(const std::filesystem::path& folder) {
    Result<FolderFiles> files = FolderFiles::open(folder);
    if (!files) {
        return files.error();
    }
    return DayLogFolder(std::move(*files));
}

std::vector<std::string> DayLogFolder::ListLogFiles() const {
    std::vector<std::string> names = files_.names();
    std::erase_if(names, [](const std::string& name) { return !isDayLogName(name); });
    // Dates are split off before sorting because letters sort above digits: in one descending sort
    // "notes.LOG" would come before "20240131.LOG".
    const auto others = std::partition(names.begin(), names.end(),
                                       [](const std::string& name) { return dateOfDayLog(name).has_value(); });
    std::sort(names.begin(), others, std::greater<>());
    std::sort(others, names.end(), std::greater<>());
    return names;
}

DayTraffic DayLogFolder::readDay(const std::string& fileName) const {
    // The name is checked before the disk is touched. The buffer belongs to the object although
    // the method is const, so two threads must not read through one DayLogFolder at the same time.
    if (!dateOfDayLog(fileName) || !files_.read(fileName, buffer_, kMaxDayLogBytes)) {
        return {};
    }
    return parseDayLog(buffer_);
}

}  // namespace quibnet
