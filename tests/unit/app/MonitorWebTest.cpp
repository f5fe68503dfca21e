// Where the engine opens the web helpers' windows: from the main window's buttons and the tray,
// over the app folder's files, in the loaded language; and the page checks it owns, which
// report failures as event lines and end with the engine.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "app/Controls.h"
#include "app/Monitor.h"
#include "base/ProfileStore.h"
#include "base/SettingsKeys.h"
#include "fakes/EventTexts.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeHttp.h"
#include "fakes/FakeLauncher.h"
#include "fakes/FakeMonitorView.h"
#include "fakes/FakeSystemInfo.h"
#include "fakes/FakeTimerHost.h"
#include "fakes/SyncMainThread.h"
#include "fakes/TestSupport.h"
#include "web/EzSearch.h"
#include "web/TrackedPages.h"

namespace quibnet {
namespace {

using ::testing::ElementsAre;

// Checks how the engine opens the search and page-tracking windows and how it reports a tracked
// page that cannot be fetched. started() builds a CMonitor over fakes and a temporary app folder;
// the tests then send it commands and read what the fake view recorded, or start a check on its
// tracker and read the event log. Version and user checks are switched off, so the engine's own
// web requests cannot use up an answer queued for a page check.
class MonitorWebTest : public ::testing::Test {
protected:
    MonitorWebTest() : paths(appPathsFor(dir.path(), dir.path())), timers(clock) {
        keys::write(paths.settingsIni, keys::kMiscCheckUpdates, "0");
        keys::write(paths.settingsIni, keys::kMiscCheckUsers, "0");
    }

    CMonitor& started(bool withHttp = true) {
        MonitorDeps deps{clock, mainThread, timers, view, system, launcher, paths, nullptr};
        deps.loadSupportLibrary = [](const std::filesystem::path&) { return SupportLibrary(); };
        // Without a client the engine has no tracker: ezTracker() is null and its window cannot
        // open.
        deps.http = withHttp ? &http : nullptr;
        monitor = std::make_unique<CMonitor>(std::move(deps));
        monitor->InitMainWindow();
        return *monitor;
    }

    test::TempDir dir;
    AppPaths paths;
    test::FakeClock clock;
    test::FakeTimerHost timers;
    test::SyncMainThread mainThread;
    test::FakeMonitorView view;
    test::FakeSystemInfo system;
    test::FakeLauncher launcher;
    test::FakeHttp http;
    std::unique_ptr<CMonitor> monitor;  // last: it goes first
};

TEST_F(MonitorWebTest, ButtonsAndTrayCommandsOpenTheWindowsOverTheAppFoldersFiles) {
    keys::write(paths.settingsIni, keys::kMiscLanguage, "0");
    CMonitor& m = started();
    m.SetLinkState(true);
    // Drops the calls recorded during startup and the link change, so the exact list below holds
    // only what the four commands did.
    view.calls.clear();
    for (const int command : {ids::kButtonEzSearch, ids::kCmdEzSearch, ids::kButtonEzTrack, ids::kCmdEzTrack}) {
        m.OnCommand(command);
    }
    EXPECT_THAT(view.calls, ElementsAre("runEzSearch", "runEzSearch", "runEzTrack", "runEzTrack"));
    EXPECT_THAT(view.ezSearchFiles, ElementsAre(dir / "QUIBSRCH.TXT", dir / "QUIBSRCH.TXT"));
    ASSERT_EQ(view.ezTrackers.size(), 2u);
    EXPECT_EQ(view.ezTrackers[0], m.ezTracker());
    EXPECT_EQ(m.ezTracker()->file(), dir / "QUIBTRAK.TXT");
    // One entry for each of the four windows opened, all with the LANGUAGE value 0 written above.
    EXPECT_THAT(view.webLanguages, ElementsAre(0, 0, 0, 0));
    // The tray commands are there while the link is up, greyed while it is down; the buttons always.
    for (const bool connected : {true, false}) {
        m.SetLinkState(connected);
        EXPECT_EQ(view.trayItem(ids::kCmdEzSearch)->enabled, connected);
        EXPECT_EQ(view.trayItem(ids::kCmdEzTrack)->enabled, connected);
        EXPECT_TRUE(view.isEnabled(ids::kButtonEzSearch));
        EXPECT_TRUE(view.isEnabled(ids::kButtonEzTrack));
    }
}

TEST_F(MonitorWebTest, WithoutAnHttpClientThereIsNoEzTrackWindow) {
    CMonitor& m = started(false);
    view.calls.clear();
    m.OnCommand(ids::kButtonEzTrack);
    m.OnCommand(ids::kButtonEzSearch);
    EXPECT_EQ(m.ezTracker(), nullptr);
    // The tracking command does nothing, while the search window, which needs no client, still
    // opens.
    EXPECT_THAT(view.calls, ElementsAre("runEzSearch"));
}

TEST_F(MonitorWebTest, AFailedCheckIsTwoEventLinesAndOutlivesNoEngine) {
    CMonitor& m = started();
    // StartCheck is given only a name, so the page must be in the tracker's file before the check
    // starts.
    ASSERT_TRUE(addTrackedPage(m.ezTracker()->file(), "Down", "http://down.test/"));
    http.queue(test::FakeHttp::failure("Could not resolve host: down.test", 6));
    // Remembers where the log stands, so the startup lines are left out of the comparison.
    const std::size_t before = m.eventLog().lines().size();
    m.ezTracker()->StartCheck("Down", kLanguageEnglish, {});
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The check runs on a worker thread; the 10 s of real time keep a stuck one from hanging the
    // test.
    while (m.ezTracker()->running() != 0 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_THAT(test::eventTexts(m.eventLog(), before),
                ElementsAre("EZTrack : Down", "Could not resolve host: down.test"));
}

}  // namespace
}  // namespace quibnet
