// Where the engine runs its address check: step 7 of the link-up, the router/LAN mode's reports,
// and the copy of the address that the check found.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/Controls.h"
#include "app/Monitor.h"
#include "base/ProfileStore.h"
#include "base/SettingsKeys.h"
#include "base/StringTable.h"
#include "fakes/EventTexts.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeLauncher.h"
#include "fakes/FakeMonitorView.h"
#include "fakes/FakeNetInfo.h"
#include "fakes/FakeSystemInfo.h"
#include "fakes/FakeTimerHost.h"
#include "fakes/SyncMainThread.h"
#include "fakes/TestSupport.h"

namespace quibnet {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr const char* kAbsent = "<absent>";

// Fixture for the check as part of the running engine: started() goes through InitMainWindow(),
// and the tests then drive link-ups, messages and commands. The callback notes how many programs
// had been launched when it ran, which gives the order between notification and launch.
class MonitorTrackTest : public ::testing::Test {
protected:
    MonitorTrackTest() : paths(appPathsFor(dir.path(), dir.path())), timers(clock) {
        set(keys::kMiscCheckUpdates, "0");
        set(keys::kMiscCheckUsers, "0");
    }

    // Settings have to be in the file before this call, because the engine is built and
    // initialised here.
    CMonitor& started() {
        MonitorDeps deps{clock, mainThread, timers, view, system, launcher, paths, nullptr};
        deps.netInfo = &netInfo;
        deps.loadSupportLibrary = [](const std::filesystem::path&) { return SupportLibrary(); };
        deps.onAddressChanged = [this](const std::string&, const std::string& current) {
            // What had happened by the time the notifications start.
            notified.push_back(current);
            launchesAtNotification = launcher.launched.size();
        };
        monitor = std::make_unique<CMonitor>(std::move(deps));
        monitor->InitMainWindow();
        return *monitor;
    }

    void set(const keys::Key& key, const std::string& value) { keys::write(paths.settingsIni, key, value); }
    std::string checks(const keys::Key& key) const {
        return profile::readString(paths.checksIni, key.section, key.name, kAbsent);
    }
    // The event texts from index from onwards; tests take the line count first to leave out what
    // the start has logged.
    std::vector<std::string> texts(std::size_t from) const { return test::eventTexts(monitor->eventLog(), from); }

    // monitor is declared last so that it is destroyed before the fakes and the lists its callback
    // writes to.
    test::TempDir dir;
    AppPaths paths;
    test::FakeClock clock;
    test::FakeTimerHost timers;
    test::SyncMainThread mainThread;
    test::FakeMonitorView view;
    test::FakeSystemInfo system;
    test::FakeLauncher launcher;
    test::FakeNetInfo netInfo;
    std::vector<std::string> notified;
    std::size_t launchesAtNotification = 0;
    std::unique_ptr<CMonitor> monitor;
};

TEST_F(MonitorTrackTest, LinkUpChecksTheAddressAfterTheConnectedLineAndBeforeTheLaunchProgram) {
    // A real file for the launch setting to name; the launcher is a fake that records the launch.
    test::writeFile(dir / "on-connect.sh", "#!/bin/sh\n");
    set(keys::kMiscLaunchConn, (dir / "on-connect.sh").string());
    netInfo.addresses = {"192.168.0.2", "82.64.17.9"};
    CMonitor& m = started();
    const std::size_t from = m.eventLog().lines().size();

    m.OnLinkUp();

    // The exact sequence matters: both timer lines, the connected line, then the comparison.
    EXPECT_THAT(texts(from),
                ElementsAre(tr(str::kPerfsTimerOn, kLanguageEnglish), tr(str::kStatsTimerOn, kLanguageEnglish),
                            tr(str::kRasConnected, kLanguageEnglish), "Comparing IP addresses <NULL> - 82.64.17.9"));
    EXPECT_THAT(notified, ElementsAre("82.64.17.9"));
    // Zero launches when the notification ran and one afterwards, so the program starts after the
    // check. The zero means something because the line above proves that the callback did run.
    EXPECT_EQ(launchesAtNotification, 0u);
    EXPECT_EQ(launcher.launched.size(), 1u);
    EXPECT_EQ(m.currentAddress(), "82.64.17.9");

    // Each link-up checks again; the same address adds nothing.
    const std::size_t again = m.eventLog().lines().size();
    m.OnLinkUp();
    EXPECT_EQ(texts(again).size(), 3u);
    EXPECT_EQ(notified.size(), 1u);
}

TEST_F(MonitorTrackTest, RouterLanReportsRunTheCheckOnTheirTextAndAnEmptyOneDoesNothing) {
    set(keys::kNetworkRouterLan, "1");
    netInfo.addresses = {"82.64.17.9"};  // never consulted in this mode
    CMonitor& m = started();
    // This message brings the link up without a page text, so there is nothing to check and the
    // address stays empty, although the local list has one to offer.
    ASSERT_TRUE(m.messages().lanMode());
    EXPECT_EQ(m.currentAddress(), "") << "the link-up of WM_LANMODE has no page text yet";

    ASSERT_TRUE(m.messages().linkUp("81.10.20.30"));
    ASSERT_TRUE(m.messages().linkUp("81.10.20.30"));  // every 60 s, the same text
    ASSERT_TRUE(m.messages().linkUp("81.10.20.31"));
    EXPECT_THAT(notified, ElementsAre("81.10.20.30", "81.10.20.31"));
    EXPECT_EQ(checks(keys::kCheckIpAddress), "81.10.20.31");

    const int repaints = view.repaintCount;
    const std::size_t lines = m.eventLog().lines().size();
    // An empty report replaces the stored page text but stops short of the check: the last address
    // stays on display, with no repaint and no event line. In the mode that reads local addresses,
    // finding none would empty it.
    ASSERT_TRUE(m.messages().linkUp(""));
    EXPECT_EQ(m.currentAddress(), "81.10.20.31");
    EXPECT_EQ(m.lanAddressText(), "");
    EXPECT_EQ(view.repaintCount, repaints);
    EXPECT_EQ(m.eventLog().lines().size(), lines);
    EXPECT_EQ(netInfo.queries, 0);
}

// The limit applies to the copy alone; the engine keeps the page's text at its full length.
TEST_F(MonitorTrackTest, CopyingTheAddressHandsTheClipboardAtMost199Characters) {
    set(keys::kNetworkRouterLan, "1");
    CMonitor& m = started();
    struct Case {
        std::string pageText;
        std::string copied;
    };
    // 250 characters in two letters, so the cut shows where it falls: the first 199 are 120 times
    // 'a' and 79 times 'b'.
    const std::string longText = std::string(120, 'a') + std::string(130, 'b');
    // A short text, one of exactly 199 that must pass whole, and one beyond the limit.
    const Case cases[] = {
        {"81.10.20.30", "81.10.20.30"},
        {std::string(199, 'x'), std::string(199, 'x')},
        {longText, longText.substr(0, 199)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pageText.size());
        ASSERT_TRUE(m.messages().linkUp(c.pageText));
        // Checked before the copy, so that a shorter clipboard text can come from the command
        // alone and not from a cut address.
        ASSERT_EQ(m.currentAddress(), c.pageText);
        // The fake collects the copies in a list; emptied here, it must hold exactly one entry
        // after the command.
        view.clipboard.clear();
        m.OnCommand(ids::kCmdCopyIp);
        EXPECT_THAT(view.clipboard, ElementsAre(c.copied));
    }
}

TEST_F(MonitorTrackTest, WithoutAnAddressSourceADialUpCheckChangesNothing) {
    // Built by hand and not through started(), which would set netInfo. With router/LAN mode not
    // set, the check needs that source and has to cope with its absence.
    MonitorDeps deps{clock, mainThread, timers, view, system, launcher, paths, nullptr};
    deps.loadSupportLibrary = [](const std::filesystem::path&) { return SupportLibrary(); };
    monitor = std::make_unique<CMonitor>(std::move(deps));
    monitor->InitMainWindow();
    const int repaints = view.repaintCount;
    monitor->TrackIpAddress();
    EXPECT_EQ(view.repaintCount, repaints);
    // Not even a first record is created, unlike a first check that finds an address.
    EXPECT_EQ(checks(keys::kCheckIpAddress), kAbsent);
    EXPECT_THAT(notified, IsEmpty());
}

}  // namespace
}  // namespace quibnet
