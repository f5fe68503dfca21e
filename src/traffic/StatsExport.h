#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Clock.h"
#include "platform/Result.h"
#include "traffic/StatsTable.h"
#include "traffic/StatsWorker.h"

namespace quibnet {

// The export of the selected days into EXPORTS of the app folder: a semicolon-separated text file
// and an Office Open XML workbook, both named after the moment of the export, DDMMYYYY_HHMMSS.
// The text file holds the header line and one line per hour of each day, CR LF at every line
// end, no quoting. The workbook holds the sheet ALLDATA with every exported row and one sheet per
// day, each with the same four columns; the day is a date cell shown as YYYYMMDD, the hour and the
// two kilobyte values numbers.

inline constexpr const char* kExportFolderName = "EXPORTS";
inline constexpr const char* kExportStemFormat = "%02d%02d%04d_%02d%02d%02d";  // day month year _ hour minute second
inline constexpr std::string_view kCsvExtension = ".CSV";
inline constexpr std::string_view kWorkbookExtension = ".xlsx";
// Another export of the same second takes STEM_2, STEM_3, ...
inline constexpr const char* kExportStemSuffixFormat = "%s_%d";
inline constexpr std::string_view kCsvHeaderLine = "JOUR;HEURE;DOWNLOAD;UPLOAD\r\n";
// Day text, hour, download, upload. The kilobytes are printed unsigned: an hour of more than
// 2^31 Kb (some 600 MB/s) must not come out negative.
inline constexpr const char* kCsvLineFormat = "%s;%d;%u;%u\r\n";
inline constexpr const char* kAllDataSheetName = "ALLDATA";
inline constexpr std::array<const char*, 4> kExportColumnNames = {"JOUR", "HEURE", "DOWNLOAD", "UPLOAD"};
inline constexpr const char* kWorkbookDateFormat = "yyyymmdd";

// One day to export: a row of the day list.
struct ExportDay {
    std::string dayText;      // column 0: the date YYYYMMDD, or the name that is not a date
    std::string fileName;     // the daily file read for it
    std::optional<int> date;  // nullopt: the day exports 24 rows of 0
};
ExportDay exportDayOf(const DayRow& row);

// "31012024_142305" for 31/01/2024 14:23:05.
std::string exportStemOf(const CalendarTime& local);
// "20240131;5;1800;0\r\n"
std::string csvLineOf(std::string_view dayText, int hour, std::uint32_t download, std::uint32_t upload);

struct ExportFiles {
    std::filesystem::path csv;
    std::filesystem::path workbook;
};
// The first pair of names of the stem of which neither file exists (STEM, STEM_2, STEM_3, ...),
// both created empty at once, exclusively: an export never replaces an earlier one, even one
// started in the same second by another window or by the headless command.
Result<ExportFiles> reserveExportFiles(const std::filesystem::path& folder, const std::string& stem);

struct ExportRequest {
    std::filesystem::path logFolder;     // LOGFILES
    std::filesystem::path exportFolder;  // EXPORTS, made if missing
    CalendarTime startedAt;              // the one reading of the clock the names come from
    std::vector<ExportDay> days;         // in the order of the list, top to bottom
    int language = 1;                    // of the problems' texts
};

struct ExportOutcome {
    ExportFiles files;  // the names used; empty when none could be made
    bool ok = false;    // both files written: the message says where they are
    bool cancelled = false;
    std::size_t daysExported = 0;
    // In the user's language. With ok false the last one says why the export stopped; with ok
    // true, rows that could not be written (the export went on without them).
    std::vector<std::string> problems;
};

// ExportStatistics: one step of the progress per day; a cancel, looked at after every hour,
// ends the export with what was written until then, both files complete and readable.
ExportOutcome ExportStatistics(const ExportRequest& request, const CancelCheck& cancelled, WorkProgress& progress);

using StatsExporter = StatsWorker<ExportOutcome>;

}  // namespace quibnet
