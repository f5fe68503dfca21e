#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "traffic/DayHistory.h"
#include "traffic/StatsTable.h"
#include "traffic/StatsWorker.h"

namespace quibnet {

// What the loading of the statistics dialog gives it: the day list and the hours of its first row.
struct LoadedHistory {
    std::vector<DayRow> rows;                  // newest first
    DayTraffic newest;                         // the hours of rows.front(); 0 everywhere without a row
    bool cancelled = false;                    // Cancel came first: the rows read until then
    std::optional<std::string> folderProblem;  // LOGFILES could not be read: no row at all
};

// The two steps of the loading, on the dialog's worker.
// ListLogFiles: the daily files' names newest first (step text "Loading data...").
// FillStatLists: each file read and summed in that order (step "Calculating data..."), one step
// of the progress per file; a cancel, looked at before each file, keeps the rows read so far.
std::vector<std::string> ListLogFiles(const DayLogFolder& folder, WorkProgress& progress);
LoadedHistory FillStatLists(const DayLogFolder& folder, const std::vector<std::string>& names,
                            const CancelCheck& cancelled, WorkProgress& progress);

// The worker's job: both steps over the LOGFILES folder.
LoadedHistory StatsThreadProc(const std::filesystem::path& logFolder, const CancelCheck& cancelled,
                              WorkProgress& progress);

using StatsLoader = StatsWorker<LoadedHistory>;

}  // namespace quibnet
