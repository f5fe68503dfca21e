// The traffic history over ten years of daily files (3650 of them, as DayStats writes them):
//  - the statistics dialog's day list filled (from the first showing to the rows in the list),
//    warm and cold, each beside the raw read floor measured in the same run: `cat` of the same
//    files into /dev/null (goal: the fill at most 1.2 times the floor);
//  - a sort of the ten years by a column header (goal: 20 ms);
//  - the graph viewer's first paint of ten years once they are loaded (goal: 100 ms);
//  - the export of one year to the text file and the workbook (goal: 0.5 s).
// Cold: before each measured read the files' pages leave the page cache (the kernel's
// drop_caches when this process may write it, so the folder's entries go too; otherwise
// posix_fadvise DONTNEED on each file, which evicts the data only); the counter "cold_dropped"
// says which (1 drop_caches, 0 fadvise). Qt runs on the offscreen platform.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTableView>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/FormatText.h"
#include "traffic/GraphData.h"
#include "traffic/StatsExport.h"
#include "traffic/ui/GraphWnd.h"
#include "traffic/ui/StatsDlg.h"

extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using quibnet::CStatsDlg;

constexpr int kFirstDate = 20150101;
constexpr int kDays = 3650;

QApplication& app() {
    static int argc = 1;
    static char name[] = "bench_StatsHistoryBench";
    static char* argv[] = {name, nullptr};
    static std::unique_ptr<QApplication> instance = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // The offscreen platform says at every window shown what it cannot do; the figures matter here.
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type != QtWarningMsg || !text.startsWith(QLatin1String("This plugin does not support"))) {
                std::fprintf(stderr, "%s\n", qPrintable(text));
            }
        });
        return std::make_unique<QApplication>(argc, argv);
    }();
    return *instance;
}

// An app folder with ten years of daily files: every hour's two keys, in the order the program
// writes them, with figures of a busy line (up to six digits). Made once, removed at the end.
class TenYears {
public:
    TenYears() : appDir_(fs::temp_directory_path() / ("quibnet-stats-bench-" + std::to_string(::getpid()))) {
        const fs::path logs = appDir_ / "LOGFILES";
        fs::create_directories(logs);
        std::mt19937 random(14);
        std::uniform_int_distribution<int> kb(0, 250000);
        const std::int64_t first = quibnet::dayNumberOf(kFirstDate);
        for (int d = 0; d < kDays; ++d) {
            const int date = quibnet::dateOfDayNumber(first + d);
            std::string text = "[LOG]\r\n";
            for (int h = 0; h < quibnet::kHoursPerDay; ++h) {
                text += quibnet::formatText("D%02d=%d\r\nU%02d=%d\r\n", h, kb(random), h, kb(random) / 8);
            }
            const fs::path file = logs / quibnet::dayLogNameOf(date);
            std::ofstream(file, std::ios::binary) << text;
            files_.push_back(file.string());
        }
    }
    ~TenYears() {
        std::error_code ignored;
        fs::remove_all(appDir_, ignored);
    }
    TenYears(const TenYears&) = delete;
    TenYears& operator=(const TenYears&) = delete;

    const fs::path& appDir() const { return appDir_; }
    fs::path logFolder() const { return appDir_ / "LOGFILES"; }
    const std::vector<std::string>& files() const { return files_; }

    // The files' pages out of the page cache; true when drop_caches did it.
    bool evict() const {
        ::sync();
        if (std::FILE* drop = std::fopen("/proc/sys/vm/drop_caches", "w")) {
            const bool written = std::fputs("3\n", drop) >= 0;
            if (std::fclose(drop) == 0 && written) {
                return true;
            }
        }
        for (const std::string& file : files_) {
            const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0) {
                ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
                ::close(fd);
            }
        }
        return false;
    }

    // cat FILE... > /dev/null: the floor of reading the same files, process start included.
    double catSeconds() const {
        std::vector<char*> argv{const_cast<char*>("cat")};
        for (const std::string& file : files_) {
            argv.push_back(const_cast<char*>(file.c_str()));
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        const auto start = Clock::now();
        pid_t pid = 0;
        if (posix_spawnp(&pid, "cat", &actions, nullptr, argv.data(), environ) != 0) {
            posix_spawn_file_actions_destroy(&actions);
            return -1;
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        posix_spawn_file_actions_destroy(&actions);
        return seconds;
    }

private:
    fs::path appDir_;
    std::vector<std::string> files_;
};

const TenYears& tenYears() {
    static const TenYears history;
    return history;
}

// Runs the event loop until done() holds: woken by the worker's post, not by a polling sleep.
template <class Done>
void runUntil(Done done) {
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (!done() && Clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
}

quibnet::StatsDialogSetup setupOf(const TenYears& history) {
    return quibnet::StatsDialogSetup{1, quibnet::appPathsFor(history.appDir(), history.appDir()), nullptr, nullptr};
}

// Showing a dialog until its day list holds the ten years.
double fillSeconds(const TenYears& history) {
    CStatsDlg dlg(setupOf(history));
    const auto start = Clock::now();
    dlg.show();
    runUntil([&] { return dlg.loaded(); });
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (dlg.rows().size() != static_cast<std::size_t>(kDays)) {
        std::fprintf(stderr, "StatsHistoryBench: %zu rows instead of %d\n", dlg.rows().size(), kDays);
    }
    return seconds;
}

void dayListFill(benchmark::State& state, bool cold) {
    app();
    const TenYears& history = tenYears();
    double fill = 0;
    double floor = 0;
    bool dropped = false;
    for (auto _ : state) {
        // Alternately, so both see the same state of the machine.
        if (cold) {
            dropped = history.evict();
        }
        const double cat = history.catSeconds();
        if (cold) {
            history.evict();
        }
        const double seconds = fillSeconds(history);
        state.SetIterationTime(seconds);
        fill += seconds;
        floor += cat;
    }
    state.counters["cat_ms"] = benchmark::Counter(floor * 1000 / static_cast<double>(state.iterations()));
    state.counters["fill_ms"] = benchmark::Counter(fill * 1000 / static_cast<double>(state.iterations()));
    state.counters["fill_per_cat"] = benchmark::Counter(fill / floor);
    if (cold) {
        state.counters["cold_dropped"] = dropped ? 1 : 0;
    }
}

void BM_DayListFillWarm(benchmark::State& state) {
    dayListFill(state, false);
}
BENCHMARK(BM_DayListFillWarm)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_DayListFillCold(benchmark::State& state) {
    dayListFill(state, true);
}
BENCHMARK(BM_DayListFillCold)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// A header click on the loaded ten years: the rows sorted, the selection carried along.
void BM_SortTenYears(benchmark::State& state) {
    app();
    CStatsDlg dlg(setupOf(tenYears()));
    dlg.show();
    runUntil([&] { return dlg.loaded(); });
    dlg.dayList()->selectAll();
    int column = 1;
    for (auto _ : state) {
        // A new column each time (the same one would only reverse the order).
        column = column % (quibnet::kStatsColumns - 1) + 1;
        dlg.OnColumnClick(CStatsDlg::List::Day, column);
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_SortTenYears)->Unit(benchmark::kMillisecond);

// The viewer's first picture of ten years, from the days given to the chart drawn.
void BM_ViewerFirstPaintTenYears(benchmark::State& state) {
    app();
    const TenYears& history = tenYears();
    quibnet::WorkProgress progress;
    const quibnet::GraphDays days = quibnet::loadGraphDays(
        history.logFolder(), {kFirstDate, 20241229}, [] { return false; }, progress);
    for (auto _ : state) {
        state.PauseTiming();
        quibnet::CGraphWnd wnd(
            history.logFolder(), {kFirstDate, 20241229}, 1,
            [](const quibnet::CancelCheck&, quibnet::WorkProgress&) { return quibnet::GraphDays{}; });
        wnd.resize(960, 520);
        wnd.show();
        QImage image(wnd.chart()->size(), QImage::Format_ARGB32_Premultiplied);
        state.ResumeTiming();
        wnd.setDays(days);
        wnd.chart()->render(&image);
        benchmark::DoNotOptimize(image.bits());
    }
}
BENCHMARK(BM_ViewerFirstPaintTenYears)->Unit(benchmark::kMillisecond);

// One year of days exported: the text file and the workbook written and closed.
void BM_ExportOneYear(benchmark::State& state) {
    const TenYears& history = tenYears();
    quibnet::ExportRequest request;
    request.logFolder = history.logFolder();
    request.exportFolder = history.appDir() / "EXPORTS";
    request.startedAt.year = 2024;
    for (int d = 0; d < 365; ++d) {
        const std::string name = fs::path(history.files()[static_cast<std::size_t>(kDays - 1 - d)]).filename();
        request.days.push_back(quibnet::exportDayOf(quibnet::dayRowOf(name, quibnet::DayTraffic{})));
    }
    for (auto _ : state) {
        quibnet::WorkProgress progress;
        const quibnet::ExportOutcome outcome = quibnet::ExportStatistics(
            request, [] { return false; }, progress);
        if (!outcome.ok) {
            state.SkipWithError("the export failed");
            break;
        }
        state.PauseTiming();
        fs::remove(outcome.files.csv);
        fs::remove(outcome.files.workbook);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ExportOneYear)->Unit(benchmark::kMillisecond);

}  // namespace
