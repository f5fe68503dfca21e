/*
 * Runs the tracked pages window and its add dialog over a real tracker that works on a profile
 * file in a temporary directory, with fake HTTP, clock and messages. A test seeds the file, builds
 * a window, acts through buttons, keys or header signals, then compares the list's columns and the
 * file. Checks download on other threads and report through the main thread, so results are
 * awaited with macros that keep the event loop running. Tests that need checks in flight block the
 * fake download on a gate and release them one at a time.
 */
#include "web/ui/EZTrackDlg.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "base/ProfileStore.h"
#include "base/StringTable.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeHttp.h"
#include "fakes/FakeMonitorMessages.h"
#include "fakes/TestSupport.h"
#include "platform/qt/QtMainThread.h"
#include "ui/ModalAnswers.h"
#include "ui/RecordingUrlOpener.h"
#include "web/ui/AddUrlDlg.h"

namespace quibnet {
namespace {

using test::FakeHttp;
using ::testing::ElementsAre;

// Holds every download until the test lets one more through.
class Gate {
public:
    // Takes one pass, sleeping until there is one. A pass given before anyone waits is kept,
    // because the count is tested before sleeping. With three threads waiting, letThrough() raises
    // open_ from 0 to 1, one thread takes it back to 0 and the other two sleep on.
    void wait() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return open_ > 0; });
        --open_;
    }
    void letThrough(int n = 1) {
        std::lock_guard lock(mutex_);
        open_ += n;
        // Wakes all the waiters since n may be more than one; those that find no pass left go back
        // to sleep.
        changed_.notify_all();
    }
    // A large finite number of passes, far more than the downloads a test here starts.
    void openForGood() { letThrough(1'000'000); }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    // Passes not yet taken, guarded by mutex_. It cannot go below zero, because wait() lowers it
    // only after seeing it positive under the lock.
    int open_ = 0;
};

// Reads the rows from top to bottom as the list now orders them, so it shows the effect of sorting
// as well as the contents.
std::vector<std::string> column(QTreeWidget& list, int c) {
    std::vector<std::string> out;
    for (int i = 0; i < list.topLevelItemCount(); ++i) {
        out.push_back(list.topLevelItem(i)->text(c).toStdString());
    }
    return out;
}

std::vector<std::string> headings(QTreeWidget& list) {
    std::vector<std::string> out;
    for (int c = 0; c < list.columnCount(); ++c) {
        out.push_back(list.headerItem()->text(c).toStdString());
    }
    return out;
}

// The windows are locals of the tests, so they are gone before TearDown runs and before the
// tracker they refer to is destroyed. Members are destroyed in reverse order, which is why the
// tracker, holding references to the fakes above it, has to come last.
class EZTrackDlgTest : public ::testing::Test {
protected:
    test::TempDir dir;
    std::filesystem::path file = dir / kTrackedPagesFileName;
    test::FakeClock clock;
    FakeHttp http;
    test::FakeMonitorMessages messages{clock};
    QtMainThread mainThread;
    test::RecordingUrlOpener opener;
    Gate gate;  // used by the tests that hold the downloads back
    // Declared last: its checks end before what they use goes.
    EzTracker tracker{TrackServices{http, messages, clock, mainThread}, file};

    // One hour ahead of UTC, so a time shown without the conversion to local time would fail the
    // date checks.
    void SetUp() override { clock.setUtcOffsetMinutes(60); }
    // No check may stay held while the tracker waits for them all.
    void TearDown() override { gate.openForGood(); }
};

TEST_F(EZTrackDlgTest, ListsThePagesWithLocalDatesAndTheTextsOfEachLanguage) {
    // 1718283930: 2024-06-13 13:05:30 UTC.
    test::writeFile(
        file,
        "[Checked]\r\nURL=http://a.test/\r\nERROR=0\r\nERRORMSG=OK\r\nLASTCHECK=1718283930\r\n"
        "LASTCHANGE=1718283930\r\n"
        "[Failing]\r\nURL=http://b.test/\r\nERROR=1\r\nERRORMSG=HTTP 404 (address not found on the server)\r\n"
        "[New]\r\nURL=http://c.test/\r\n");
    CEZTrackDlg english(tracker, kLanguageEnglish, opener);
    EXPECT_EQ(english.windowTitle(), "Quibnet - EZTrack");
    auto* banner = english.findChild<QLabel*>(QString::number(CEZTrackDlg::kBannerId));
    ASSERT_NE(banner, nullptr);
    EXPECT_EQ(banner->text(), "Quibnet EZTrack");
    QTreeWidget& list = english.list();
    EXPECT_THAT(headings(list), ElementsAre("Web Site", "URL", "Last change", "Last check"));
    // 125 pixels at least, and every heading and date whole.
    for (int c = 0; c < 4; ++c) {
        EXPECT_GE(list.columnWidth(c), 125) << c;
        EXPECT_GE(list.columnWidth(c), list.header()->sectionSizeHint(c)) << c;
        for (int row = 0; row < list.topLevelItemCount(); ++row) {
            // Strictly wider than the text, as a cell also needs room for its margins.
            EXPECT_GT(list.columnWidth(c), list.fontMetrics().horizontalAdvance(list.topLevelItem(row)->text(c)))
                << c << " " << row;
        }
    }
    EXPECT_THAT(column(list, 0), ElementsAre("Checked", "Failing", "New"));
    EXPECT_THAT(column(list, 1), ElementsAre("http://a.test/", "http://b.test/", "http://c.test/"));
    // Only the first page has a LASTCHANGE; without one the column says so in words. 13:05:30 UTC
    // plus the fixture's 60 minutes gives 14:05:30.
    EXPECT_THAT(column(list, 2), ElementsAre("13/06/2024 @ 14:05:30", "Not yet downloaded", "Not yet downloaded"));
    // One row for each state: a check without error shows its date, a failed one shows its
    // ERRORMSG in place of a date, and a page with neither is not yet checked.
    EXPECT_THAT(column(list, 3),
                ElementsAre("13/06/2024 @ 14:05:30", "HTTP 404 (address not found on the server)", "Not yet checked"));
    EXPECT_EQ(english.button(CEZTrackDlg::kAddId)->text(), "+ URL");
    EXPECT_EQ(english.button(CEZTrackDlg::kRemoveId)->text(), "- URL");
    EXPECT_EQ(english.button(CEZTrackDlg::kCheckId)->text(), "EZTrack");
    EXPECT_TRUE(english.button(CEZTrackDlg::kCheckId)->isDefault());
    EXPECT_EQ(english.button(CEZTrackDlg::kCloseId)->text(), "Close");

    // A second window on the same tracker while the first still exists: the language belongs to
    // the window, not to the tracker.
    CEZTrackDlg french(tracker, kLanguageFrench, opener);
    EXPECT_THAT(headings(french.list()),
                ElementsAre("Site Web", "URL", "Dernière modification", "Dernière vérification"));
    EXPECT_THAT(column(french.list(), 2),
                ElementsAre("13/06/2024 @ 14:05:30", "Pas encore téléchargée", "Pas encore téléchargée"));
    EXPECT_EQ(column(french.list(), 3)[2], "Pas encore vérifiée");
    EXPECT_EQ(french.button(CEZTrackDlg::kCloseId)->text(), "Fermer");
}

TEST_F(EZTrackDlgTest, OpeningArmsTheFirstCheckAndAMissingFileShowsItsOwnSectionThatFails) {
    http.setDefault(FakeHttp::failure("URL using bad/illegal format or missing URL", 3));
    CEZTrackDlg window(tracker, kLanguageEnglish, opener);
    EXPECT_EQ(window.list().topLevelItemCount(), 0) << "the file is made after the first reading";
    EXPECT_FALSE(window.firstCheckTimer().isActive());
    // Showing the window starts the timer; building it does not.
    window.show();
    EXPECT_TRUE(window.firstCheckTimer().isActive());
    EXPECT_TRUE(window.firstCheckTimer().isSingleShot());
    EXPECT_EQ(window.firstCheckTimer().interval(), 500);

    // Called directly to spare the half second. It also stops the timer, so the first check does
    // not run a second time when the interval ends.
    window.CheckAllPages();  // what the timer does
    EXPECT_FALSE(window.firstCheckTimer().isActive());
    // The section was made in the file after the constructor had read it, so it appears only now
    // that the check has read the file again.
    EXPECT_THAT(column(window.list(), 0), ElementsAre("QuibTrak"));
    QTRY_COMPARE(window.checksRunning(), 0u);
    EXPECT_THAT(column(window.list(), 3), ElementsAre("URL using bad/illegal format or missing URL"));
    // The check of this single failing page leaves two log lines.
    EXPECT_EQ(messages.count("logLine"), 2u);
}

TEST_F(EZTrackDlgTest, TheButtonCountsTheRunningChecksDown) {
    for (const char* title : {"One", "Two", "Three"}) {
        ASSERT_TRUE(addTrackedPage(file, title, std::string("http://page.test/") + title));
    }
    // The hook runs on the checking thread, so a closed gate holds the download there while the
    // GUI thread goes on.
    http.setHook([&](std::size_t) { gate.wait(); });
    http.setDefault(FakeHttp::answer(200, "page\n"));
    CEZTrackDlg window(tracker, kLanguageEnglish, opener);
    window.show();
    QPushButton& check = *window.button(CEZTrackDlg::kCheckId);

    // The key goes to the list, not to the button, and reaches the check button because that is
    // the dialog's default.
    QTest::keyClick(&window.list(), Qt::Key_Return);  // Enter checks
    // Can be read at once: a check counts from its start, and none can end while the gate is
    // closed.
    EXPECT_EQ(window.checksRunning(), 3u);
    EXPECT_EQ(check.text(), "EZTrack (3)");
    // One pass at a time makes each step visible: 3, 2, 1, then the plain caption without a
    // number.
    gate.letThrough();
    QTRY_COMPARE(check.text(), QString("EZTrack (2)"));
    gate.letThrough();
    QTRY_COMPARE(check.text(), QString("EZTrack (1)"));
    gate.letThrough();
    QTRY_COMPARE(check.text(), QString("EZTrack"));
    EXPECT_EQ(window.checksRunning(), 0u);
    // The fake clock stands at midnight UTC on 1 January 2020, which the 60 minute offset shows as
    // 01:00:00.
    EXPECT_THAT(column(window.list(), 2),
                ElementsAre("01/01/2020 @ 01:00:00", "01/01/2020 @ 01:00:00", "01/01/2020 @ 01:00:00"));
}

TEST_F(EZTrackDlgTest, ChecksGoOnAfterTheWindowHasClosedAndOnlyUpdateTheFile) {
    ASSERT_TRUE(addTrackedPage(file, "Late", "http://late.test/"));
    http.setHook([&](std::size_t) { gate.wait(); });
    {
        CEZTrackDlg window(tracker, kLanguageEnglish, opener);
        // Starts a check that the gate holds, so the window is closed and destroyed while the
        // download is still under way.
        window.CheckAllPages();
        window.button(CEZTrackDlg::kCloseId)->click();
    }
    gate.letThrough();
    QTRY_COMPARE(tracker.running(), 0u);
    QCoreApplication::processEvents();  // WM_TRACKDONE, handled without a window
    // The default is empty, so "OK" can only come from a result written after the window had gone.
    EXPECT_EQ(profile::readString(file, "Late", "ERRORMSG", ""), "OK");
}

TEST_F(EZTrackDlgTest, AddingWritesThePageAndChecksEveryPage) {
    ASSERT_TRUE(addTrackedPage(file, "Old", "http://old.test/"));
    CEZTrackDlg window(tracker, kLanguageFrench, opener);
    QString caption;
    // Must be set before the click, because the add dialog is modal and click() returns only once
    // it has been closed.
    test::onNextModal([&](QWidget* modal) {
        auto* add = qobject_cast<CAddUrlDlg*>(modal);
        ASSERT_NE(add, nullptr);
        caption = add->windowTitle();
        EXPECT_EQ(add->urlEdit().text(), "http://");
        // The spaces around the title are trimmed: the page is found below under "Nouvelles".
        add->titleEdit().setText("  Nouvelles  ");
        add->urlEdit().setText("http://news.test/");
        add->addButton().click();
    });
    window.button(CEZTrackDlg::kAddId)->click();
    EXPECT_EQ(caption, "Quibnet - Ajouter URL");
    EXPECT_EQ(profile::readString(file, "Nouvelles", "URL", ""), "http://news.test/");
    EXPECT_THAT(column(window.list(), 0), ElementsAre("Old", "Nouvelles"));
    // Two and not one, as adding a page checks the old ones too.
    EXPECT_EQ(window.checksRunning(), 2u);
    QTRY_COMPARE(window.checksRunning(), 0u);
    std::vector<std::string> asked;
    for (const FakeHttp::Request& r : http.requests()) {
        asked.push_back(r.url);
    }
    // The checks run side by side, so their requests may arrive in either order; sorting makes the
    // comparison stable.
    std::sort(asked.begin(), asked.end());
    EXPECT_THAT(asked, ElementsAre("http://news.test/", "http://old.test/"));
}

TEST_F(EZTrackDlgTest, TheAddDialogKeepsItsFieldsUntilBothAreThere) {
    CAddUrlDlg add(kLanguageEnglish);
    add.show();
    EXPECT_EQ(add.windowTitle(), "Quibnet - Add URL");
    EXPECT_EQ(add.addButton().text(), "Add URL");
    EXPECT_EQ(add.cancelButton().text(), "Cancel");
    EXPECT_EQ(add.findChild<QLabel*>(QString::number(CAddUrlDlg::kTitleLabelId))->text(), "Site pretty name");
    EXPECT_EQ(add.findChild<QLabel*>(QString::number(CAddUrlDlg::kUrlLabelId))->text(), "Tracked Web page URL");
    EXPECT_EQ(add.focusWidget(), &add.titleEdit());

    add.urlEdit().clear();
    add.titleEdit().setText("Title");
    add.addButton().click();
    EXPECT_TRUE(add.isVisible());
    EXPECT_EQ(add.focusWidget(), &add.urlEdit()) << "an empty URL first";

    add.urlEdit().setText("http://x.test/");
    // A title of spaces alone counts as missing, and the focus goes to the field that needs
    // filling.
    add.titleEdit().setText("   ");
    add.addButton().click();
    EXPECT_TRUE(add.isVisible());
    EXPECT_EQ(add.focusWidget(), &add.titleEdit());

    // The title becomes a section name in the file, and a ']' inside it would end the heading
    // early: [a]b] would read as section "a".
    add.titleEdit().setText("a]b");
    test::BoxSeen seen;
    // The answer is prepared before the click, since the message box blocks until it gets one.
    test::answerNextBox(QMessageBox::Ok, &seen);
    add.addButton().click();
    EXPECT_TRUE(seen.shown);
    EXPECT_EQ(seen.text, "A site pretty name cannot contain ']'");
    EXPECT_TRUE(add.isVisible());

    // Dots and slashes are ordinary characters in a section name, so this title is accepted and
    // returned unchanged.
    add.titleEdit().setText("../../.bashrc");
    add.addButton().click();
    EXPECT_FALSE(add.isVisible());
    EXPECT_EQ(add.result(), QDialog::Accepted);
    EXPECT_EQ(add.title(), "../../.bashrc");
    EXPECT_EQ(add.url(), "http://x.test/");
}

TEST_F(EZTrackDlgTest, RemovingDeletesTheSelectedPageOnly) {
    for (const char* title : {"A", "B", "C"}) {
        ASSERT_TRUE(addTrackedPage(file, title, std::string("http://") + title + ".test/"));
    }
    CEZTrackDlg window(tracker, kLanguageEnglish, opener);
    // No row is current yet, so the button has nothing to remove.
    window.button(CEZTrackDlg::kRemoveId)->click();
    EXPECT_THAT(column(window.list(), 0), ElementsAre("A", "B", "C")) << "nothing without a selection";

    window.list().setCurrentItem(window.list().topLevelItem(1));
    window.button(CEZTrackDlg::kRemoveId)->click();
    EXPECT_THAT(column(window.list(), 0), ElementsAre("A", "C"));
    // The page has to leave the file too, or the next reading would list it again.
    EXPECT_FALSE(isTrackedPage(file, "B"));
}

TEST_F(EZTrackDlgTest, HeadingsSortByteByByteAndADoubleClickOpensThePage) {
    for (const char* title : {"beta", "Alpha", "gamma"}) {
        ASSERT_TRUE(addTrackedPage(file, title, std::string("http://") + title + ".test/"));
    }
    CEZTrackDlg window(tracker, kLanguageEnglish, opener);
    QHeaderView& header = *window.list().header();
    // Emits the header's signal in place of a mouse click, so no pixel position is needed.
    emit header.sectionClicked(0);
    // Compared as bytes, 'A' is 65, 'b' is 98 and 'g' is 103, so descending order puts gamma first
    // and Alpha last.
    EXPECT_THAT(column(window.list(), 0), ElementsAre("gamma", "beta", "Alpha")) << "first click: descending";
    emit header.sectionClicked(0);
    EXPECT_THAT(column(window.list(), 0), ElementsAre("Alpha", "beta", "gamma"));
    // The second click left the order ascending, and changing the column does not turn it round.
    emit header.sectionClicked(1);
    EXPECT_THAT(column(window.list(), 1), ElementsAre("http://Alpha.test/", "http://beta.test/", "http://gamma.test/"))
        << "another column keeps the direction";

    // Row 2 holds gamma after the sort. The address is read without waiting, so the opener has to
    // be called before the signal returns.
    emit window.list().itemDoubleClicked(window.list().topLevelItem(2), 0);
    EXPECT_THAT(opener.urls(), ElementsAre("http://gamma.test/"));
}

}  // namespace
}  // namespace quibnet
