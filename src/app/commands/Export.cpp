/*
 * Exports a range of saved days from the command line. The two arguments become dates, the day log
 * folder is loaded and filtered to that range, and the rows that remain go into one ExportRequest
 * for ExportStatistics. Wrong or empty ranges end with status 2 before the export starts, and a
 * failed export ends with status 1.
 */
#include "app/commands/Export.h"

#include <ostream>
#include <string>

#include "platform/linux/SystemClock.h"
#include "traffic/StatsExport.h"
#include "traffic/StatsLoader.h"

namespace quibnet {
namespace {

int runExport(const ToolInvocation& invocation, ToolContext& context) {
    // Indexing both arguments relies on the minimum of 2 that exportCommand declares.
    std::optional<int> range[2];
    for (std::size_t i = 0; i < 2; ++i) {
        range[i] = parseDate(invocation.arguments[i]);
        if (!range[i]) {
            context.err << "--export: '" << invocation.arguments[i] << "' is not a date: give the days as YYYYMMDD\n"
                        << std::flush;
            return 2;
        }
    }
    const int first = *range[0];
    const int last = *range[1];
    // Equal days pass, so giving one date twice exports that single day.
    if (first > last) {
        context.err << "--export: the range " << displayDate(first) << " to " << displayDate(last)
                    << " is empty: give the earlier day first\n"
                    << std::flush;
        return 2;
    }
    // The days of the dialog's list in that range, in its order.
    WorkProgress progress;
    // The callback answers false each time, so the load is never told to stop; progress is
    // required by the calls but not read here.
    const LoadedHistory history = StatsThreadProc(
        dayLogFolderOf(context.paths), [] { return false; }, progress);
    ExportRequest request;
    for (const DayRow& row : history.rows) {
        // Rows without a date are skipped, and both ends of the range are included.
        if (row.date && *row.date >= first && *row.date <= last) {
            request.days.push_back(exportDayOf(row));
        }
    }
    if (request.days.empty()) {
        context.err << "--export: no traffic was saved from " << displayDate(first) << " to " << displayDate(last)
                    << '\n'
                    << std::flush;
        return 2;
    }
    request.logFolder = dayLogFolderOf(context.paths);
    request.exportFolder = context.paths.appDir / kExportFolderName;
    request.startedAt = SystemClock().localNow();
    request.language = context.language;
    const ExportOutcome outcome = ExportStatistics(
        request, [] { return false; }, progress);
    // Problems are printed even when the export succeeded, so status 0 can come with lines on err.
    for (const std::string& problem : outcome.problems) {
        context.err << "--export: " << problem << '\n';
    }
    if (!outcome.ok) {
        context.err << "--export: " << tr(str::kExportFailed, context.language) << '\n' << std::flush;
        return 1;
    }
    context.out << outcome.files.csv.string() << '\n' << outcome.files.workbook.string() << '\n' << std::flush;
    return 0;
}

}  // namespace

ToolCommand exportCommand() {
    return ToolCommand{.option = "--export",
                       .synopsis = "FIRST LAST",
                       .help = "write the days FIRST to LAST (YYYYMMDD) to EXPORTS and exit",
                       .minArguments = 2,
                       .maxArguments = 2,
                       .flags = {},
                       .run = runExport};
}

}  // namespace quibnet
