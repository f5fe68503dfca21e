/*
 * Drives the statistics dialog through its real widgets: loading, the two sortable lists, the
 * viewer launch, the export with its message boxes, and the layout after a resize. The fixture
 * copies log files into a temporary app folder and hands the dialog a fixed clock and a launcher
 * that records what it is asked to start. loaded() runs the event loop until the days have
 * arrived, while open() returns right after show(), so a test can pass its own job and look at the
 * dialog in the middle of loading. What workers report reaches the widgets through the event loop,
 * so those checks wait with qWaitFor.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fakes/FakeClock.h"
#include "fakes/FakeLauncher.h"
#include "fakes/TestSupport.h"
#include "traffic/StatsExport.h"
#include "traffic/ui/ProgressDlg.h"
#include "traffic/ui/StatsDlg.h"
#include "ui/ModalAnswers.h"

namespace quibnet {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using List = CStatsDlg::List;

constexpr int kFrench = 0;
constexpr int kEnglish = 1;

// An app folder whose LOGFILES holds the fixtures of tests/data/logfiles.
class StatsDlgTest : public ::testing::Test {
protected:
    StatsDlgTest() {
        // Without options, fs::copy creates the folder and copies the files directly in it, but no
        // subfolders.
        fs::copy(test::sourceDir() / "tests/data/logfiles", tmp / "LOGFILES");
        // The export names its files after this moment: 4 March 2024, 09:15:30 becomes
        // 04032024_091530.
        clock.setLocal(2024, 3, 4, 9, 15, 30);
    }

    // With an empty job the dialog reads the log files itself. It gets plain pointers to the
    // launcher and the clock, so it must be destroyed before the fixture.
    std::unique_ptr<CStatsDlg> open(int language = kEnglish, StatsLoader::Job load = {}) {
        auto dlg = std::make_unique<CStatsDlg>(
            StatsDialogSetup{language, appPathsFor(tmp.path(), tmp / "bin"), &launcher, &clock}, std::move(load));
        dlg->show();
        return dlg;
    }
    std::unique_ptr<CStatsDlg> loaded(int language = kEnglish) {
        std::unique_ptr<CStatsDlg> dlg = open(language);
        // EXPECT and not ASSERT: a fatal assertion returns void, which a function with a result
        // cannot do. After a timeout the test therefore goes on with a dialog that is not loaded.
        EXPECT_TRUE(QTest::qWaitFor([&] { return dlg->loaded(); }, 10000));
        return dlg;
    }

    // Reads the texts in the order the rows are shown, so comparing the result also checks the
    // sorting.
    static std::vector<std::string> column(const CStatsDlg& dlg, List list, int c) {
        std::vector<std::string> texts;
        const int rows = (list == List::Day ? dlg.dayList() : dlg.hourList())->model()->rowCount();
        for (int r = 0; r < rows; ++r) {
            texts.push_back(dlg.cellText(list, r, c).toStdString());
        }
        return texts;
    }
    // Makes these rows the whole selection, one row at a time, and the dialog reacts to every
    // step. With {1, 3}, row 1 is alone for a moment and its day is shown before row 3 joins, so
    // the order of the rows can matter.
    static void select(CStatsDlg& dlg, std::vector<int> rows) {
        QItemSelectionModel* selection = dlg.dayList()->selectionModel();
        selection->clearSelection();
        for (const int r : rows) {
            selection->select(dlg.dayList()->model()->index(r, 0),
                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }
    // The message box the dialog opens once its export's worker has ended (the progress dialog,
    // modal too, comes first): what it says, then OK.
    static test::BoxSeen answerExportBox() {
        test::BoxSeen seen;
        QMessageBox* box = nullptr;
        // While the progress dialog is the active modal widget the cast gives null, so the wait
        // runs past it. If no box comes, the failure is recorded and a default BoxSeen is
        // returned.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return (box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) != nullptr; }, 20000));
        if (box != nullptr) {
            // Everything is copied before the click, because the click ends the box.
            seen = test::BoxSeen{true,        box->windowTitle(),     box->text(),
                                 box->icon(), box->standardButtons(), box->standardButton(box->defaultButton())};
            box->button(QMessageBox::Ok)->click();
        }
        return seen;
    }
    // Aims at the middle of the section, since a press near its edge would start a column resize.
    // The viewport position allows for horizontal scrolling.
    static void clickHeader(QTableView* list, int column) {
        QHeaderView* header = list->horizontalHeader();
        const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                        header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    }

    test::TempDir tmp;
    test::FakeClock clock;
    test::FakeLauncher launcher;
};

TEST_F(StatsDlgTest, OpensFilledWithTheDaysNewestFirstAndTheHoursOfTheNewest) {
    const auto dlg = loaded();
    EXPECT_EQ(dlg->windowTitle(), "Quibnet - Traffic statistics");
    EXPECT_EQ(dlg->progressDialog(), nullptr) << "the progress dialog goes with the loading";
    // Names that are not dates come after the days and keep their extension; 20241301 is one of
    // them because there is no month 13.
    EXPECT_THAT(column(*dlg, List::Day, 0),
                ElementsAre("20240303", "20240302", "20240301", "20240229", "notes.LOG", "20241301.LOG"));
    // Both figures come from the same 86400 Ko: divided by 1024 it is 84.375, shown as 84.38 Mo,
    // and spread over the 86400 seconds of a day it is 1.00 Ko/s.
    EXPECT_EQ(dlg->cellText(List::Day, 1, 1), "84.38 Mo");
    EXPECT_EQ(dlg->cellText(List::Day, 1, 3), "1.00 Ko/s");
    EXPECT_EQ(dlg->shownDay(), 20240303);
    ASSERT_EQ(dlg->hourList()->model()->rowCount(), 24);
    EXPECT_EQ(dlg->cellText(List::Hour, 0, 0), "00h - 01h");
    EXPECT_EQ(dlg->cellText(List::Hour, 23, 1), "2048 Ko");
    EXPECT_EQ(dlg->cellText(List::Hour, 23, 2), "1024 Ko");
    EXPECT_EQ(dlg->cellText(List::Hour, 22, 1), "0 Ko");
    EXPECT_EQ(dlg->dayList()->horizontalHeader()->sortIndicatorSection(), 0);
    EXPECT_TRUE(dlg->dayList()->showGrid());
    EXPECT_EQ(dlg->dayList()->selectionBehavior(), QAbstractItemView::SelectRows);
}

TEST_F(StatsDlgTest, TextsFollowTheLanguage) {
    struct Case {
        int language;
        const char *title, *graphics, *exportText, *close, *dayColumn1, *hourColumn0;
    };
    for (const Case& c :
         {Case{kFrench, "Quibnet - Statistiques de trafic", "Graphiques", "Exporter", "Fermer", "Download (Mo)",
               "Heure"},
          Case{kEnglish, "Quibnet - Traffic statistics", "Graphics", "Export", "Close", "Download (Mb)", "Time"}}) {
        // A new dialog for each language, since the language is part of its setup.
        const auto dlg = loaded(c.language);
        EXPECT_EQ(dlg->windowTitle(), c.title);
        EXPECT_EQ(dlg->button(CStatsDlg::kButtonGraphics)->text(), c.graphics);
        EXPECT_EQ(dlg->button(CStatsDlg::kButtonExport)->text(), c.exportText);
        EXPECT_EQ(dlg->button(CStatsDlg::kButtonClose)->text(), c.close);
        EXPECT_EQ(dlg->dayList()->model()->headerData(1, Qt::Horizontal).toString(), c.dayColumn1);
        EXPECT_EQ(dlg->hourList()->model()->headerData(0, Qt::Horizontal).toString(), c.hourColumn0);
        // Each column is wide enough for its title.
        const QFontMetrics metrics(dlg->dayList()->horizontalHeader()->font());
        // Measured with the header's own font, so the check holds whichever font the platform
        // supplies.
        for (int col = 0; col < kStatsColumns; ++col) {
            const QString title = dlg->dayList()->model()->headerData(col, Qt::Horizontal).toString();
            EXPECT_GE(dlg->dayList()->columnWidth(col), metrics.horizontalAdvance(title)) << col;
        }
    }
}

TEST_F(StatsDlgTest, AClickedDayShowsItsHours) {
    const auto dlg = loaded();
    // The click lands in column 2, yet the whole row is selected, because the list selects by
    // rows. Row 1 is 20240302.
    QTest::mouseClick(dlg->dayList()->viewport(), Qt::LeftButton, {},
                      dlg->dayList()->visualRect(dlg->dayList()->model()->index(1, 2)).center());
    EXPECT_EQ(dlg->shownDay(), 20240302);
    EXPECT_EQ(dlg->cellText(List::Hour, 5, 0), "05h - 06h");
    EXPECT_EQ(dlg->cellText(List::Hour, 5, 1), "1800 Ko");
    // 1800 Ko over the 3600 seconds of an hour.
    EXPECT_EQ(dlg->cellText(List::Hour, 5, 3), "0.50 Ko/s");
    EXPECT_EQ(dlg->cellText(List::Hour, 5, 2), "0 Ko");
    EXPECT_EQ(dlg->cellText(List::Hour, 5, 4), "0.00 Ko/s");
    // Two rows selected: the hour list stays as it was.
    select(*dlg, {1, 3});
    // Row 1 was selected first and is the day already shown; adding row 3 must not replace it with
    // 20240229.
    EXPECT_EQ(dlg->shownDay(), 20240302);
    // A day that is not a date shows 0 everywhere.
    select(*dlg, {4});
    // Row 4 is notes.LOG.
    EXPECT_EQ(dlg->shownDay(), std::nullopt);
    EXPECT_EQ(dlg->cellText(List::Hour, 0, 1), "0 Ko");
}

// Header clicks: the same column reverses, and the remembered column is shared by both lists. The
// selection keeps its days, and a sorted row still shows its own day's hours.
TEST_F(StatsDlgTest, HeaderClicksSortBothListsWithOneRememberedColumn) {
    const auto dlg = loaded();
    select(*dlg, {2});  // 20240301
    clickHeader(dlg->dayList(), 1);
    // The list was sorted by column 0, newest first; a click on another column gives descending
    // order here, with the largest download on top.
    EXPECT_EQ(dlg->sortState(), (SortState{1, true}));
    EXPECT_THAT(column(*dlg, List::Day, 0),
                ElementsAre("20240302", "20240303", "20240301", "20240229", "notes.LOG", "20241301.LOG"));
    clickHeader(dlg->dayList(), 1);
    // Not the plain reverse of the list above: notes.LOG stays ahead of 20241301.LOG in both
    // directions.
    EXPECT_THAT(column(*dlg, List::Day, 0),
                ElementsAre("notes.LOG", "20241301.LOG", "20240229", "20240301", "20240303", "20240302"));
    EXPECT_EQ(dlg->dayList()->horizontalHeader()->sortIndicatorOrder(), Qt::AscendingOrder);
    // 20240301 has moved from row 2 to row 3, so the selection has to follow the day and not the
    // row number.
    const QModelIndexList selected = dlg->dayList()->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(dlg->cellText(List::Day, selected.front().row(), 0), "20240301");

    // Column 1 of the hour list: reversed once more, so descending.
    select(*dlg, {5});  // 20240302 is the last row now
    // Fatal on failure, because the hour figures below belong to this day alone.
    ASSERT_EQ(dlg->shownDay(), 20240302);
    clickHeader(dlg->hourList(), 1);
    EXPECT_EQ(dlg->sortState(), (SortState{1, true}));
    // Descending by download: the 5400 Ko of 06h come first and the 1800 Ko of 05h last.
    EXPECT_EQ(dlg->cellText(List::Hour, 0, 0), "06h - 07h");
    EXPECT_EQ(dlg->cellText(List::Hour, 0, 1), "5400 Ko");
    EXPECT_EQ(dlg->cellText(List::Hour, 23, 1), "1800 Ko");
    clickHeader(dlg->hourList(), 0);
    // Column 0 is new to the shared state, so it starts descending here; the second click reverses
    // it to midnight first.
    EXPECT_EQ(dlg->cellText(List::Hour, 0, 0), "23h - 24h");
    clickHeader(dlg->hourList(), 0);
    EXPECT_EQ(dlg->cellText(List::Hour, 0, 0), "00h - 01h");
}

TEST_F(StatsDlgTest, GraphicsStartsTheViewerOverTheSelectedDays) {
    const auto dlg = loaded();
    // Nothing selected: string 945, nothing started.
    test::BoxSeen seen;
    // Set up before the click, so the answer is ready whenever the box opens. It writes into seen,
    // which must live until then.
    test::answerNextBox(QMessageBox::Ok, &seen);
    dlg->button(CStatsDlg::kButtonGraphics)->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen.shown; }));
    EXPECT_EQ(seen.text, "You have selected no items from the list");
    EXPECT_EQ(seen.buttons, QMessageBox::Ok);
    EXPECT_TRUE(launcher.launches.empty());

    // Three days in any order: the earliest and the latest, with the app folder for the viewer.
    select(*dlg, {3, 0, 2});
    dlg->button(CStatsDlg::kButtonGraphics)->click();
    // Fatal, since the next lines index into the launches.
    ASSERT_EQ(launcher.launches.size(), 1u);
    // The program lies in the bin folder, while the environment names the app folder, which is a
    // different one here.
    EXPECT_EQ(launcher.launches[0].program, tmp / "bin" / "quibgfx");
    // Rows 3, 0 and 2 are 20240229, 20240303 and 20240301; only the two ends are passed on.
    EXPECT_THAT(launcher.launches[0].arguments, ElementsAre("20240229", "20240303"));
    EXPECT_THAT(launcher.launches[0].environment,
                ElementsAre(EnvironmentVariable{"QUIBNET_HOME", tmp.path().string()}));
    // One day: the same date twice. A viewer that cannot start says nothing.
    launcher.fails = true;
    select(*dlg, {1});
    dlg->button(CStatsDlg::kButtonGraphics)->click();
    // The fake records the attempt even when it is told to fail, so the arguments can still be
    // checked.
    ASSERT_EQ(launcher.launches.size(), 2u);
    EXPECT_THAT(launcher.launches[1].arguments, ElementsAre("20240302", "20240302"));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "a box opens at once, or never";
}

TEST_F(StatsDlgTest, ExportWritesTheSelectedDaysInTheOrderShown) {
    const auto dlg = loaded(kFrench);
    test::BoxSeen none;
    test::answerNextBox(QMessageBox::Ok, &none);
    dlg->button(CStatsDlg::kButtonExport)->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return none.shown; }));
    EXPECT_EQ(none.text, "Vous n'avez sélectionné aucun élément dans la liste");
    EXPECT_EQ(none.icon, QMessageBox::Critical);
    // An empty selection must not even create the folder.
    EXPECT_FALSE(fs::exists(tmp / "EXPORTS"));

    // Sorted by date ascending first: 20240229 above 20240302.
    clickHeader(dlg->dayList(), 0);
    // Ascending, the two names that are not dates take rows 0 and 1, so row 2 is 20240229 and row
    // 4 is 20240302. They are given in reverse to show that the file follows the list and not the
    // order of selecting.
    select(*dlg, {4, 2});
    // Connected before the click so that no signal can be missed.
    QSignalSpy finished(dlg.get(), &CStatsDlg::exportFinished);
    dlg->button(CStatsDlg::kButtonExport)->click();
    const test::BoxSeen done = answerExportBox();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 10000));
    EXPECT_TRUE(finished.at(0).at(0).toBool());
    EXPECT_EQ(done.icon, QMessageBox::Information);
    EXPECT_THAT(done.text.toStdString(), ::testing::StartsWith("Les fichiers générés ont été placés"));
    // The date part is day, month, year: 04 03 2024.
    const std::string csv = test::readFile(tmp / "EXPORTS" / "04032024_091530.CSV");
    // The header is in the dialog's language. One line per hour follows, from hour 0 of the first
    // day to hour 23 of the last; a mismatch prints only the first 80 characters.
    EXPECT_TRUE(csv.starts_with("JOUR;HEURE;DOWNLOAD;UPLOAD\r\n20240229;0;0;0\r\n")) << csv.substr(0, 80);
    EXPECT_TRUE(csv.ends_with("\r\n20240302;23;3600;123\r\n"));
    EXPECT_TRUE(fs::exists(tmp / "EXPORTS" / "04032024_091530.xlsx"));
    EXPECT_EQ(dlg->progressDialog(), nullptr);
}

TEST_F(StatsDlgTest, AFailedExportSaysWhyThenThatTheFilesCouldNotAllBeMade) {
    // A plain file already holds the name, so the export cannot create its folder there.
    test::writeFile(tmp / "EXPORTS", "not a folder");
    const auto dlg = loaded();
    select(*dlg, {0});
    QSignalSpy finished(dlg.get(), &CStatsDlg::exportFinished);
    dlg->button(CStatsDlg::kButtonExport)->click();
    // The two boxes come one after the other: first the reason, then the summary. Each must be
    // answered before the next can be read.
    const test::BoxSeen why = answerExportBox();
    const test::BoxSeen failed = answerExportBox();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 10000));
    EXPECT_FALSE(finished.at(0).at(0).toBool());
    EXPECT_THAT(why.text.toStdString(), ::testing::StartsWith("Cannot create the folder"));
    EXPECT_EQ(why.icon, QMessageBox::Critical);
    EXPECT_EQ(failed.text, "Could not create all the database files.");
    EXPECT_EQ(failed.icon, QMessageBox::Critical);
}

// The loading waits in its worker until cancelled; the progress dialog's Cancel stops it and the
// rows read until then are shown.
TEST_F(StatsDlgTest, TheProgressDialogsCancelStopsTheLoading) {
    // Atomic because the worker sets it while the test thread polls it. It is declared before the
    // dialog, so it outlives the worker whose job refers to it.
    std::atomic<bool> waiting{false};
    const auto dlg = open(kEnglish, [&](const CancelCheck& cancelled, WorkProgress& progress) {
        progress.start(str::kCalculatingData, 4);
        progress.step();
        // Set only after the start and the first step have been reported, so the test knows that
        // both are on their way.
        waiting = true;
        while (!cancelled()) {
            std::this_thread::yield();
        }
        LoadedHistory partial;
        partial.rows.push_back(dayRowOf("20240301.LOG", DayTraffic{}));
        // Tells the dialog that these rows are only a part; they are shown all the same.
        partial.cancelled = true;
        return partial;
    });
    // The worker and the progress dialog start independently, so both must be there before the
    // pointer is taken.
    ASSERT_TRUE(QTest::qWaitFor([&] { return waiting && dlg->progressDialog() != nullptr; }));
    CProgressDlg* progress = dlg->progressDialog();
    // The worker's reports arrive later than its flag, so the text, and below it the bar's value,
    // have to be waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return progress->text()->text() == "Calculating data..."; }));
    EXPECT_TRUE(progress->isVisible());
    EXPECT_TRUE(progress->isModal());
    EXPECT_EQ(progress->windowModality(), Qt::WindowModal) << "only this dialog waits";
    EXPECT_EQ(progress->cancelButton()->text(), "Annuler / Cancel");
    EXPECT_EQ(progress->bar()->maximum(), 4);
    ASSERT_TRUE(QTest::qWaitFor([&] { return progress->bar()->value() == 1; }));
    EXPECT_FALSE(dlg->loaded());

    QTest::mouseClick(progress->cancelButton(), Qt::LeftButton);
    // A cancelled loading still counts as loaded: it ends, and the progress dialog goes with it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg->loaded(); }));
    EXPECT_EQ(dlg->progressDialog(), nullptr);
    EXPECT_THAT(column(*dlg, List::Day, 0), ElementsAre("20240301"));
}

// Uses the progress dialog alone, without a worker, so the flag and the signal can be read
// straight after the key press.
TEST_F(StatsDlgTest, EscapeOnTheProgressDialogIsCancelAndItStaysUntilTheStepEnds) {
    QWidget owner;
    CProgressDlg progress(&owner);
    QSignalSpy cancelled(&progress, &CProgressDlg::cancelRequested);
    progress.StartProgress("Exporting data...", 3);
    progress.StepProgress();
    EXPECT_EQ(progress.bar()->value(), 1);
    EXPECT_THAT(progress.bar()->styleSheet().toStdString(), ::testing::HasSubstr("rgb(50, 100, 0)"));
    QTest::keyClick(&progress, Qt::Key_Escape);
    EXPECT_TRUE(progress.cancelled());
    EXPECT_EQ(cancelled.count(), 1);
    EXPECT_TRUE(progress.isVisible()) << "closed by the step that sees the flag";
    // A new step clears the earlier cancel; otherwise it would be stopped before it began.
    progress.StartProgress("Loading data...", 2);
    EXPECT_FALSE(progress.cancelled());
}

TEST_F(StatsDlgTest, ClosingDuringTheLoadingStopsTheWorker) {
    std::atomic<bool> waiting{false};
    std::atomic<bool> stopped{false};
    // This job returns only once it is cancelled, so a close that did not cancel it would wait for
    // it forever.
    auto dlg = open(kEnglish, [&](const CancelCheck& cancelled, WorkProgress&) {
        waiting = true;
        while (!cancelled()) {
            std::this_thread::yield();
        }
        stopped = true;
        return LoadedHistory{};
    });
    QSignalSpy finished(dlg.get(), &CStatsDlg::loadingFinished);
    QSignalSpy closed(dlg.get(), &CStatsDlg::closed);
    ASSERT_TRUE(QTest::qWaitFor([&] { return waiting.load(); }));
    dlg->button(CStatsDlg::kButtonClose)->click();
    // Read without waiting: the click itself must have cancelled and joined the worker before it
    // returned.
    EXPECT_TRUE(stopped) << "joined when the window closed";
    EXPECT_EQ(closed.count(), 1);
    // Runs the events already queued, so a result posted before the join would show up in the
    // count below.
    QCoreApplication::processEvents();  // a result on its way would arrive now
    EXPECT_EQ(finished.count(), 0);
    // Destroys the dialog after its close, when the worker has already been joined.
    dlg.reset();
}

TEST_F(StatsDlgTest, ResizingPlacesTheControlsByTheClientArea) {
    const auto dlg = loaded();
    dlg->resize(700, 520);
    QPushButton* graphics = dlg->button(CStatsDlg::kButtonGraphics);
    QPushButton* close = dlg->button(CStatsDlg::kButtonClose);
    // The buttons' own sizes go in, since they depend on the platform's font; only the placement
    // is compared.
    const StatsLayout expected =
        statsLayoutOf(700, 520, graphics->width(), graphics->height(), close->width(), close->height());
    const auto rect = [](const ControlRect& r) { return QRect(r.x, r.y, r.width, r.height); };
    EXPECT_EQ(graphics->geometry(), rect(expected.graphics));
    EXPECT_EQ(dlg->button(CStatsDlg::kButtonExport)->geometry(), rect(expected.exportButton));
    EXPECT_EQ(close->geometry(), rect(expected.close));
    // With a margin of 10 on each side, 700 leaves 680. The day list covers y 10 to 249, a gap of
    // 10 follows, and the hour list covers 260 to 479, leaving the last 40 for the buttons.
    EXPECT_EQ(dlg->dayList()->geometry(), QRect(10, 10, 680, 240));
    EXPECT_EQ(dlg->hourList()->geometry(), QRect(10, 260, 680, 220));
    // QRect::right() is the last pixel inside, x + width - 1, hence the extra 1.
    EXPECT_EQ(close->geometry().right(), 700 - 10 - 1);
}

}  // namespace
}  // namespace quibnet
