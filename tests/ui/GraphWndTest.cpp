/*
 * Tests the traffic chart window on log files from the source tree and on ten years of made-up
 * days. A window loads its days asynchronously, so opened() waits for loaded() before bars are
 * read. Mouse positions are computed from bar numbers through xOfBar(), and those numbers refer to
 * the range shown at that moment, so they change meaning after each zoom. Drawing is judged by
 * counting pixels of the bar colours. The last test runs the viewer program itself with wrong
 * arguments.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <filesystem>
#include <memory>
#include <string>

#include "fakes/TestSupport.h"
#include "traffic/GraphData.h"
#include "traffic/ui/GraphWnd.h"

namespace quibnet {
namespace {

namespace fs = std::filesystem;

constexpr int kFrench = 0;
constexpr int kEnglish = 1;

fs::path fixtures() {
    return test::sourceDir() / "tests/data/logfiles";
}

// Ten years, day d holding d Kb down at 00h and d / 2 up at 12h.
GraphDays tenYears() {
    GraphDays days;
    days.firstDate = 20150101;
    // 2015 to 2024: ten times 365 days and the leap days of 2016, 2020 and 2024.
    days.days.resize(3653);
    for (std::size_t d = 0; d < days.days.size(); ++d) {
        days.days[d].down[0] = static_cast<std::uint32_t>(d);
        days.days[d].up[12] = static_cast<std::uint32_t>(d / 2);
    }
    return days;
}

std::unique_ptr<CGraphWnd> opened(DateRange range, int language = kEnglish) {
    auto wnd = std::make_unique<CGraphWnd>(fixtures(), range, language);
    wnd->show();
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_TRUE(QTest::qWaitFor([&] { return wnd->loaded(); }));
    return wnd;
}

// The x of the middle of bar i of the chart.
int xOfBar(const CGraphWnd& wnd, std::size_t i) {
    const QRect plot = wnd.plotRect();
    const auto n = wnd.bars().size();
    // Bar i spans i to i + 1 widths, so its middle is (2i + 1) / 2n of the plot: with 48 bars on
    // 480 pixels, bar 29 gives 59 * 480 / 96 = 295. Multiplying first keeps the result right when
    // a bar is narrower than a pixel. The chart must have at least one bar.
    return plot.left() + static_cast<int>((2 * i + 1) * static_cast<std::size_t>(plot.width()) / (2 * n));
}

int countColour(const QImage& image, const QColor& wanted) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Exact matches only: pixels blended at an edge do not count, so callers ask for a
            // minimum and not a precise number.
            n += image.pixelColor(x, y) == wanted ? 1 : 0;
        }
    }
    return n;
}

TEST(GraphWndTest, TwoDaysShowTheirHoursTheTotalsAndTheBarUnderTheMouse) {
    const auto wnd = opened(DateRange{20240301, 20240302});
    EXPECT_EQ(wnd->windowTitle(), "Quibnet - Graphics : 01/03/2024 - 02/03/2024");
    ASSERT_EQ(wnd->bars().size(), 48u);
    // Bar 9 is the first day's hour from 09h.
    EXPECT_EQ(wnd->bars()[9].down, 812u);
    const QImage shown = wnd->chart()->grab().toImage();
    EXPECT_GT(countColour(shown, QColor(0, 100, 0)), 100) << "download bars";
    EXPECT_GT(countColour(shown, QColor(220, 0, 0)), 20) << "upload bars";

    // 24 bars for the first day, then five more: 05h on the second.
    const QPoint overBar(xOfBar(*wnd, 24 + 5), wnd->plotRect().center().y());
    QTest::mouseMove(wnd->chart(), overBar);
    EXPECT_EQ(wnd->hoverLine()->text(), "02/03/2024 05h - 06h: download 1.76 Mb, upload 0 Kb");
    // A corner outside the plot, where no bar is hit and the hint comes back.
    QTest::mouseMove(wnd->chart(), QPoint(2, 2));
    EXPECT_EQ(wnd->hoverLine()->text(), "Drag across the chart to zoom in, right-click to zoom out");
}

TEST(GraphWndTest, DraggingZoomsToTheDaysAndRightClickGoesBack) {
    const auto wnd = opened(DateRange{20240201, 20240304});
    // 29 days of February 2024 and 4 of March. Bar 28 is therefore 29/02 and bar 30 is 02/03.
    ASSERT_EQ(wnd->bars().size(), 33u) << "a month and more: one bar a day";
    EXPECT_FALSE(wnd->showAllButton()->isEnabled());
    const int y = wnd->plotRect().center().y();
    // From 29/02 to 02/03: three days, so their hours.
    QTest::mousePress(wnd->chart(), Qt::LeftButton, {}, QPoint(xOfBar(*wnd, 28), y));
    QTest::mouseMove(wnd->chart(), QPoint(xOfBar(*wnd, 30), y));
    QTest::mouseRelease(wnd->chart(), Qt::LeftButton, {}, QPoint(xOfBar(*wnd, 30), y));
    EXPECT_EQ(wnd->zoom().shown(), (DaySpan{28, 30}));
    ASSERT_EQ(wnd->bars().size(), 72u);
    EXPECT_TRUE(wnd->showAllButton()->isEnabled());
    // The bars are counted again from the start of the zoomed range, so 7 is the seventh hour of
    // its first day.
    EXPECT_EQ(wnd->bars()[7].down, 700u) << "29/02 07h";
    // A click is no drag.
    QTest::mouseClick(wnd->chart(), Qt::LeftButton, {}, QPoint(xOfBar(*wnd, 30), y));
    EXPECT_EQ(wnd->bars().size(), 72u);
    QTest::mouseClick(wnd->chart(), Qt::RightButton, {}, QPoint(xOfBar(*wnd, 3), y));
    EXPECT_EQ(wnd->bars().size(), 33u);
    EXPECT_FALSE(wnd->showAllButton()->isEnabled());

    // Pressed and released without a move between: the release position alone sets the end of the
    // drag. Bars 30 and 31 are two days, so 48 hours.
    QTest::mousePress(wnd->chart(), Qt::LeftButton, {}, QPoint(xOfBar(*wnd, 30), y));
    QTest::mouseRelease(wnd->chart(), Qt::LeftButton, {}, QPoint(xOfBar(*wnd, 31), y));
    EXPECT_EQ(wnd->bars().size(), 48u);
    wnd->showAllButton()->click();
    EXPECT_EQ(wnd->bars().size(), 33u);
}

TEST(GraphWndTest, TenYearsAreDayBarsAndAWeekOfThemItsHours) {
    // The loader given here returns no days, so the chart's data comes from setDays() and no log
    // file is needed.
    CGraphWnd wnd(fixtures(), DateRange{20150101, 20241231}, kFrench,
                  [](const CancelCheck&, WorkProgress&) { return GraphDays{}; });
    wnd.setDays(tenYears());
    wnd.resize(1000, 500);
    wnd.show();
    ASSERT_EQ(wnd.bars().size(), 3653u);
    EXPECT_GT(countColour(wnd.chart()->grab().toImage(), QColor(0, 100, 0)), 1000);
    const int y = wnd.plotRect().center().y();
    // xOfBar() is evaluated at each call, so the bar numbers follow the current zoom.
    const auto drag = [&](std::size_t from, std::size_t to) {
        QTest::mousePress(wnd.chart(), Qt::LeftButton, {}, QPoint(xOfBar(wnd, from), y));
        QTest::mouseRelease(wnd.chart(), Qt::LeftButton, {}, QPoint(xOfBar(wnd, to), y));
    };
    // Some four days a pixel: a drag gives days first, then a week of hours.
    drag(3000, 3200);
    // Several days share one pixel, so the ends of the drag cannot be exact; only the kind of bars
    // is checked.
    EXPECT_GT(wnd.zoom().shown().count(), kHourBarsMaxDays);
    EXPECT_EQ(wnd.bars().size(), wnd.zoom().shown().count());
    // These are bars of the zoomed range, not days counted from 2015.
    drag(100, 104);
    const DaySpan week = wnd.zoom().shown();
    EXPECT_LE(week.count(), kHourBarsMaxDays);
    EXPECT_EQ(wnd.bars().size(), week.count() * 24);
    EXPECT_EQ(wnd.saveButton()->text(), "Enregistrer en PNG");
    EXPECT_EQ(wnd.showAllButton()->text(), "Tout afficher");
}

TEST(GraphWndTest, SaveAsPngWritesWhatTheChartShows) {
    const auto wnd = opened(DateRange{20240301, 20240302}, kFrench);
    test::TempDir tmp;
    ASSERT_TRUE(wnd->savePng(QString::fromStdString((tmp / "chart.png").string())));
    QImage saved;
    ASSERT_TRUE(saved.load(QString::fromStdString((tmp / "chart.png").string()), "PNG"));
    // The picture is saved in device pixels: a chart 800 wide on a display with ratio 2 gives
    // 1600.
    EXPECT_EQ(saved.size(), wnd->chart()->size() * wnd->chart()->devicePixelRatioF());
    EXPECT_GT(countColour(saved, QColor(0, 100, 0)), 100);
    // The folder does not exist, so the save has to report failure.
    EXPECT_FALSE(wnd->savePng(QString::fromStdString((tmp / "missing" / "chart.png").string())));
}

TEST(GraphWndTest, AMissingHistoryShowsTheRangeWithoutTraffic) {
    test::TempDir tmp;
    // Nothing has made this folder: the window still has to finish loading and show one empty bar
    // for each of the 31 days.
    auto wnd = std::make_unique<CGraphWnd>(tmp / "LOGFILES", DateRange{20240101, 20240131}, kEnglish);
    ASSERT_TRUE(QTest::qWaitFor([&] { return wnd->loaded(); }));
    EXPECT_EQ(wnd->bars().size(), 31u);
    for (const Bar& bar : wnd->bars()) {
        ASSERT_EQ(bar.down + bar.up, 0u);
    }
}

// The program itself: a wrong command line is one line and the usage, with status 2, before any
// window (so without a display too).
TEST(GraphWndTest, TheViewerProgramRefusesABadCommandLine) {
    const QString program = QString::fromStdString((test::binaryDir() / "bin" / "quibgfx").string());
    // No dates, one date, a word in place of a date, and one date too many.
    for (const QStringList& args : {QStringList{}, QStringList{"20240101"}, QStringList{"20240101", "tomorrow"},
                                    QStringList{"20240101", "20240102", "20240103"}}) {
        QProcess viewer;
        viewer.start(program, args);
        // The exit code means something only once the process has ended, hence the wait first.
        ASSERT_TRUE(viewer.waitForFinished(10000)) << args.join(' ').toStdString();
        EXPECT_EQ(viewer.exitCode(), 2) << args.join(' ').toStdString();
        EXPECT_TRUE(viewer.readAllStandardError().startsWith("quibgfx: "));
    }
}

}  // namespace
}  // namespace quibnet
