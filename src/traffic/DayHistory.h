#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FolderFiles.h"
#include "platform/Paths.h"
#include "platform/Result.h"

namespace quibnet {

// The traffic history read back from the daily files that DayStats writes (LOGFILES/YYYYMMDD.LOG,
// section [LOG], D00..D23 and U00..U23 in kilobytes). Shared by the statistics dialog, its export,
// the graph viewer and the headless commands.

inline constexpr int kHoursPerDay = 24;
inline constexpr int kSecondsPerHour = 3600;
inline constexpr int kSecondsPerDay = 86400;
inline constexpr std::string_view kDayLogExtension = ".LOG";
// A daily file holds some 400 bytes; a stray big file of that name is read this far and no more.
inline constexpr std::size_t kMaxDayLogBytes = 64 * 1024;

// The kilobytes of each hour slot of one day: 0 for a key that is missing or whose value does
// not start with a digit.
struct DayTraffic {
    std::array<std::uint32_t, kHoursPerDay> down{};
    std::array<std::uint32_t, kHoursPerDay> up{};

    // 64-bit sums: 24 hours of 32-bit values never wrap.
    std::uint64_t downTotal() const;
    std::uint64_t upTotal() const;
    friend bool operator==(const DayTraffic&, const DayTraffic&) = default;
};

// ---- Dates: a calendar day as the number YYYYMMDD (20240131) ----
bool isCalendarDate(int yyyymmdd);
// Exactly eight digits that make a calendar date ("20240131"); nullopt for anything else.
std::optional<int> parseDate(std::string_view text);
// "20240131"
std::string dateText(int yyyymmdd);
// "31/01/2024", the day first as in every date the program shows.
std::string displayDate(int yyyymmdd);
// Days since 1970-01-01 and back, for walking a range of days.
std::int64_t dayNumberOf(int yyyymmdd);
int dateOfDayNumber(std::int64_t days);

// ---- Names ----
// Whether a folder entry is a daily file by its name: it ends in ".LOG", in any case.
bool isDayLogName(std::string_view fileName);
// The date a daily file is named after: "20240131.LOG" gives 20240131; a name that is not a
// date followed by the extension (a stray "notes.LOG") gives nullopt.
std::optional<int> dateOfDayLog(std::string_view fileName);
// "20240131.LOG"
std::string dayLogNameOf(int yyyymmdd);
// appDir / LOGFILES
std::filesystem::path dayLogFolderOf(const AppPaths& paths);

// ---- Values ----
// The leading decimal digits of a stored value: "812" 812, "12abc" 12, "abc", "-5" and "" 0;
// taken modulo 2^32, as the "%u" texts of the writer read back.
std::uint32_t leadingNumber(std::string_view text);
// The hours of the text of one daily file, by the rules of the profile store's reads (names
// without regard to case, the first of duplicated keys, quotes and blanks dropped).
DayTraffic parseDayLog(std::string_view content);

// The LOGFILES folder of an app folder, read file by file.
class DayLogFolder {
public:
    // A folder that does not exist or cannot be read is an error; the callers show it as an
    // empty history.
    static Result<DayLogFolder> open(const std::filesystem::path& folder);

    // The names of the daily files, newest first (a byte-wise comparison, so YYYYMMDD names go
    // by date), then the names that are not dates, so the first one is the newest day even
    // beside a stray "notes.LOG".
    std::vector<std::string> ListLogFiles() const;
    // The hours of one daily file; a file that is missing or cannot be read, or whose name is
    // not a date, gives 0 everywhere.
    DayTraffic readDay(const std::string& fileName) const;
    // The same, by date.
    DayTraffic readDate(int yyyymmdd) const { return readDay(dayLogNameOf(yyyymmdd)); }

private:
    explicit DayLogFolder(FolderFiles files) : files_(std::move(files)) {}
    FolderFiles files_;
    mutable std::string buffer_;  // one buffer for every read: no allocation per file
};

}  // namespace quibnet
