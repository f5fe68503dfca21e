#include "traffic/StatsExport.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <set>
#include <system_error>

#include "base/FormatText.h"

namespace quibnet {
namespace {

namespace fs = std::filesystem;

// Past this many tries the folder is taken for one that refuses every new name.
constexpr int kMaxExportSuffix = 1000;
// Excel's limit on a sheet name, and the characters a name cannot hold.
constexpr std::size_t kMaxSheetNameChars = 31;
constexpr std::string_view kSheetNameForbidden = "[]:*?/\\";
constexpr double kDateColumnWidth = 10;

// A text of the table with two %s: the file, folder or sheet, then the reason.
std::string problem(StringId text, int language, const std::string& where, const std::string& reason) {
    return formatText(tr(text, language).c_str(), where.c_str(), reason.c_str());
}
std::string problem(StringId text, int language, const fs::path& where, const std::string& reason) {
    return problem(text, language, where.string(), reason);
}

std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
    return out;
}

// A name Excel takes for a sheet, unique among those given so far (without regard to case, as
// Excel compares them): the day text, with the characters a sheet name cannot hold replaced and
// a " (2)" added to a second sheet of the same name.
class SheetNames {
public:
    explicit SheetNames(std::string_view reserved) { used_.insert(lowered(reserved)); }

    std::string take(std::string_view wanted) {
        std::string base;
        for (const char c : wanted) {
            base.push_back(kSheetNameForbidden.find(c) != std::string_view::npos ? '_' : c);
        }
        if (base.empty() || base.front() == '\'' || base.back() == '\'') {
            base = "_" + base + "_";
        }
        base = cutToChars(base, kMaxSheetNameChars);
        std::string name = base;
        for (int n = 2; used_.count(lowered(name)) != 0; ++n) {
            const std::string suffix = " (" + std::to_string(n) + ")";
            name = cutToChars(base, kMaxSheetNameChars - suffix.size()) + suffix;
        }
        used_.insert(lowered(name));
        return name;
    }

private:
    std::set<std::string> used_;
};

// The workbook while it is filled: written to a temporary file beside its name and moved onto
// it when complete, so the name never holds half a workbook.
class Workbook {
public:
    Workbook(const fs::path& target)
        : target_(target), temp_(target.parent_path() / ("." + target.filename().string() + ".tmp")) {
        lxw_workbook_options options{};
        options.use_zip64 = LXW_TRUE;
        book_ = workbook_new_opt(temp_.c_str(), &options);
        if (book_ != nullptr) {
            dateFormat_ = workbook_add_format(book_);
            format_set_num_format(dateFormat_, kWorkbookDateFormat);
        }
    }
    ~Workbook() {
        if (book_ != nullptr) {
            // Not closed: nothing of it may stay on disk.
            (void)workbook_close(book_);
            std::error_code ignored;
            fs::remove(temp_, ignored);
        }
    }
    Workbook(const Workbook&) = delete;
    Workbook& operator=(const Workbook&) = delete;

    bool opened() const { return book_ != nullptr; }

    // A sheet with the column names in its first row, or the library's reason to refuse it.
    Result<lxw_worksheet*> addSheet(const std::string& name) {
        if (const lxw_error refused = workbook_validate_sheet_name(book_, name.c_str())) {
            return Error{lxw_strerror(refused), static_cast<int>(refused)};
        }
        lxw_worksheet* sheet = workbook_add_worksheet(book_, name.c_str());
        if (sheet == nullptr) {
            return errnoError(ENOMEM);
        }
        worksheet_set_column(sheet, 0, 0, kDateColumnWidth, nullptr);
        for (std::size_t c = 0; c < kExportColumnNames.size(); ++c) {
            worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(c), kExportColumnNames[c], nullptr);
        }
        return sheet;
    }

    // Row `row` (1 is the first under the names): the day, the hour and the two values.
    lxw_error writeRow(lxw_worksheet* sheet, lxw_row_t row, const ExportDay& day, int hour, std::uint32_t download,
                       std::uint32_t upload) {
        lxw_error error = LXW_NO_ERROR;
        if (day.date) {
            lxw_datetime when{*day.date / 10000, *day.date / 100 % 100, *day.date % 100, 0, 0, 0.0};
            error = worksheet_write_datetime(sheet, row, 0, &when, dateFormat_);
        } else {
            error = worksheet_write_string(sheet, row, 0, day.dayText.c_str(), nullptr);
        }
        const double values[] = {static_cast<double>(hour), static_cast<double>(download), static_cast<double>(upload)};
        for (lxw_col_t c = 0; c < 3 && error == LXW_NO_ERROR; ++c) {
            error = worksheet_write_number(sheet, row, c + 1, values[c], nullptr);
        }
        return error;
    }

    // Writes the file and moves it onto its name; the library's or the system's words on failure.
    Result<void> close() {
        const lxw_error error = workbook_close(std::exchange(book_, nullptr));
        std::error_code ec;
        if (error != LXW_NO_ERROR) {
            fs::remove(temp_, ec);
            return Error{lxw_strerror(error), static_cast<int>(error)};
        }
        fs::rename(temp_, target_, ec);
        if (ec) {
            fs::remove(temp_, ec);
            return Error{ec.message(), ec.value()};
        }
        return {};
    }

private:
    fs::path target_;
    fs::path temp_;
    lxw_workbook* book_ = nullptr;
    lxw_format* dateFormat_ = nullptr;
};

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

bool writeText(std::FILE* file, std::string_view text) {
    return std::fwrite(text.data(), 1, text.size(), file) == text.size();
}

// The names that could not be reserved or filled are removed again, so a failed export leaves no
// empty file behind; a file that holds something stays.
void removeIfEmpty(const fs::path& path) {
    std::error_code ec;
    if (!path.empty() && fs::is_regular_file(path, ec) && fs::file_size(path, ec) == 0 && !ec) {
        fs::remove(path, ec);
    }
}

}  // namespace

ExportDay exportDayOf(const DayRow& row) {
    return ExportDay{row.dayText(), row.fileName, row.date};
}

std::string exportStemOf(const CalendarTime& local) {
    return formatText(kExportStemFormat, local.day, local.month, local.year, local.hour, local.minute, local.second);
}

std::string csvLineOf(std::string_view dayText, int hour, std::uint32_t download, std::uint32_t upload) {
    return formatText(kCsvLineFormat, std::string(dayText).c_str(), hour, download, upload);
}

Result<ExportFiles> reserveExportFiles(const fs::path& folder, const std::string& stem) {
    for (int n = 1; n <= kMaxExportSuffix; ++n) {
        const std::string name = n == 1 ? stem : formatText(kExportStemSuffixFormat, stem.c_str(), n);
        const ExportFiles files{folder / (name + std::string(kCsvExtension)),
                                folder / (name + std::string(kWorkbookExtension))};
        // "x": created here or not at all, so two exporters never share a name.
        File csv(std::fopen(files.csv.c_str(), "wbx"));
        if (!csv) {
            if (errno == EEXIST) {
                continue;
            }
            return errnoError(errno);
        }
        File workbook(std::fopen(files.workbook.c_str(), "wbx"));
        if (!workbook) {
            const int code = errno;
            csv.reset();
            std::error_code ignored;
            fs::remove(files.csv, ignored);
            if (code == EEXIST) {
                continue;
            }
            return errnoError(code);
        }
        return files;
    }
    return errnoError(EEXIST);
}

ExportOutcome ExportStatistics(const ExportRequest& request, const CancelCheck& cancelled, WorkProgress& progress) {
    ExportOutcome outcome;
    const int language = request.language;
    progress.start(str::kExportingData, request.days.size());

    std::error_code ec;
    fs::create_directories(request.exportFolder, ec);
    if (ec) {
        outcome.problems.push_back(problem(str::kExportFolderFailed, language, request.exportFolder, ec.message()));
        return outcome;
    }
    const std::string stem = exportStemOf(request.startedAt);
    Result<ExportFiles> reserved = reserveExportFiles(request.exportFolder, stem);
    if (!reserved) {
        outcome.problems.push_back(problem(str::kExportFileFailed, language,
                                           request.exportFolder / (stem + std::string(kCsvExtension)),
                                           reserved.error().text));
        return outcome;
    }
    outcome.files = *reserved;
    const auto fail = [&](std::string why) {
        outcome.problems.push_back(std::move(why));
        removeIfEmpty(outcome.files.csv);
        removeIfEmpty(outcome.files.workbook);
        return outcome;
    };

    // The workbook and its ALLDATA sheet first: without them no text file is written either.
    Workbook book(outcome.files.workbook);
    if (!book.opened()) {
        return fail(problem(str::kExportFileFailed, language, outcome.files.workbook, errnoText(ENOMEM)));
    }
    const Result<lxw_worksheet*> allData = book.addSheet(kAllDataSheetName);
    if (!allData) {
        return fail(problem(str::kExportFileFailed, language, outcome.files.workbook, allData.error().text));
    }
    lxw_worksheet* const all = *allData;
    File csv(std::fopen(outcome.files.csv.c_str(), "wb"));
    if (!csv || !writeText(csv.get(), kCsvHeaderLine)) {
        return fail(problem(str::kExportWriteFailed, language, outcome.files.csv, errnoText(errno)));
    }

    // Days whose file cannot be read export 0 everywhere, as a day whose file is missing.
    const Result<DayLogFolder> logs = DayLogFolder::open(request.logFolder);
    SheetNames names(kAllDataSheetName);
    lxw_row_t allRow = 1;
    for (const ExportDay& day : request.days) {
        if (cancelled()) {
            outcome.cancelled = true;
            break;
        }
        progress.step();
        const std::string sheetName = names.take(day.dayText);
        const Result<lxw_worksheet*> daySheet = book.addSheet(sheetName);
        if (!daySheet) {
            return fail(problem(str::kExportWriteFailed, language, outcome.files.workbook, daySheet.error().text));
        }
        lxw_worksheet* const sheet = *daySheet;
        const DayTraffic traffic = logs && day.date ? logs->readDay(day.fileName) : DayTraffic{};
        std::optional<std::string> allFailure, dayFailure;
        for (int hour = 0; hour < kHoursPerDay; ++hour) {
            const std::uint32_t download = traffic.down[static_cast<std::size_t>(hour)];
            const std::uint32_t upload = traffic.up[static_cast<std::size_t>(hour)];
            if (!writeText(csv.get(), csvLineOf(day.dayText, hour, download, upload))) {
                return fail(problem(str::kExportWriteFailed, language, outcome.files.csv, errnoText(errno)));
            }
            // A row the workbook refuses is reported once per sheet and the export goes on.
            if (const lxw_error e = book.writeRow(all, allRow++, day, hour, download, upload); e && !allFailure) {
                allFailure = lxw_strerror(e);
            }
            if (const lxw_error e = book.writeRow(sheet, static_cast<lxw_row_t>(hour + 1), day, hour, download, upload);
                e && !dayFailure) {
                dayFailure = lxw_strerror(e);
            }
            if (cancelled()) {
                outcome.cancelled = true;
                break;
            }
        }
        if (allFailure) {
            outcome.problems.push_back(
                problem(str::kExportRowFailed, language, std::string(kAllDataSheetName), *allFailure));
        }
        if (dayFailure) {
            outcome.problems.push_back(problem(str::kExportRowFailed, language, sheetName, *dayFailure));
        }
        ++outcome.daysExported;
        if (outcome.cancelled) {
            break;
        }
    }

    if (std::fflush(csv.get()) != 0 || std::ferror(csv.get()) != 0) {
        return fail(problem(str::kExportWriteFailed, language, outcome.files.csv, errnoText(errno)));
    }
    if (std::fclose(csv.release()) != 0) {
        return fail(problem(str::kExportWriteFailed, language, outcome.files.csv, errnoText(errno)));
    }
    if (const Result<void> closed = book.close(); !closed) {
        return fail(problem(str::kExportWriteFailed, language, outcome.files.workbook, closed.error().text));
    }
    outcome.ok = true;
    return outcome;
}

}  // namespace quibnet
