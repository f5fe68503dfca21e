/*
 * Turns the folder of daily files into the rows of the statistics dialog. StatsThreadProc opens
 * the folder and hands the names from ListLogFiles to FillStatLists, which reads them in that
 * order; each step restarts the shared progress. A cancel or an unreadable folder comes back as a
 * field of LoadedHistory.
 */
#include "traffic/StatsLoader.h"

namespace quibnet {

std::vector<std::string> ListLogFiles(const DayLogFolder& folder, WorkProgress& progress) {
    // One step: the folder is listed and its names sorted at once.
    progress.start(str::kLoadingData, 1);
    std::vector<std::string> names = folder.ListLogFiles();
    progress.step();
    return names;
}

LoadedHistory FillStatLists(const DayLogFolder& folder, const std::vector<std::string>& names,
                            const CancelCheck& cancelled, WorkProgress& progress) {
    LoadedHistory loaded;
    progress.start(str::kCalculatingData, names.size());
    loaded.rows.reserve(names.size());
    for (const std::string& name : names) {
        if (cancelled()) {
            loaded.cancelled = true;
            break;
        }
        const DayTraffic day = folder.readDay(name);
        // Must come before the push_back: only the first file, the newest, keeps its hours.
        if (loaded.rows.empty()) {
            loaded.newest = day;
        }
        loaded.rows.push_back(dayRowOf(name, day));
        progress.step();
    }
    return loaded;
}

LoadedHistory StatsThreadProc(const std::filesystem::path& logFolder, const CancelCheck& cancelled,
                              WorkProgress& progress) {
    Result<DayLogFolder> folder = DayLogFolder::open(logFolder);
    if (!folder) {
        // No history yet: both steps run with nothing to do and the lists stay empty.
        progress.start(str::kLoadingData, 0);
        LoadedHistory none;
        none.folderProblem = folder.error().text;
        return none;
    }
    const std::vector<std::string> names = ListLogFiles(*folder, progress);
    // Needed for an empty folder too: with no names, FillStatLists never asks cancelled() and
    // would report a complete load.
    if (cancelled()) {
        LoadedHistory none;
        none.cancelled = true;
        return none;
    }
    return FillStatLists(*folder, names, cancelled, progress);
}

}  // namespace quibnet
