// The engine opening the configuration: the first run's wizard after the language choice, the
// sheet from the button and the tray, the settings read again after OK or Finish only, Apply's
// reload while the sheet is open, and the toolkit's language at every load.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/Controls.h"
#include "app/Monitor.h"
#include "base/SettingsKeys.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeDialer.h"
#include "fakes/FakeLauncher.h"
#include "fakes/FakeMonitorView.h"
#include "fakes/FakeSystemInfo.h"
#include "fakes/FakeTimerHost.h"
#include "fakes/SyncMainThread.h"
#include "fakes/TestSupport.h"

namespace quibnet {
namespace {

using ::testing::ElementsAre;

class MonitorConfigTest : public ::testing::Test {
protected:
    MonitorConfigTest() : paths(appPathsFor(dir.path(), dir.path())), timers(clock) {}

    CMonitor& start() {
        MonitorDeps deps{clock, mainThread, timers, view, system, launcher, paths, nullptr};
        deps.dialer = &dialer;
        monitor = std::make_unique<CMonitor>(std::move(deps));
        monitor->InitMainWindow();
        return *monitor;
    }
    void set(const keys::Key& key, const std::string& value) {
        ASSERT_TRUE(keys::write(paths.settingsIni, key, value));
    }
    std::ptrdiff_t at(const char* call) const {
        return std::find(view.calls.begin(), view.calls.end(), call) - view.calls.begin();
    }

    test::TempDir dir;
    AppPaths paths;
    test::FakeClock clock;
    test::FakeTimerHost timers;
    test::SyncMainThread mainThread;
    test::FakeMonitorView view;
    test::FakeSystemInfo system;
    test::FakeLauncher launcher;
    test::FakeDialer dialer;
    std::unique_ptr<CMonitor> monitor;
};

TEST_F(MonitorConfigTest, TheFirstRunShowsTheWizardAfterTheLanguageAndLoadsWhatItWrote) {
    for (const bool finished : {true, false}) {
        SCOPED_TRACE(finished);
        std::filesystem::remove(paths.settingsIni);
        view = test::FakeMonitorView{};
        view.languageChoice = 0;
        view.configurationAnswer = finished;
        int wizardLanguage = -1;
        view.onConfiguration = [&](const config::ConfigSheetSetup& setup) {
            wizardLanguage = setup.language;
            EXPECT_EQ(setup.settingsIni, paths.settingsIni);
            EXPECT_TRUE(setup.osFamily1);
            EXPECT_NE(setup.secrets, nullptr);
            EXPECT_EQ(setup.dialer, &dialer);
            EXPECT_EQ(setup.system, &system);
            EXPECT_EQ(setup.mainThread, &mainThread);
            // The pages left by Next are written whether or not the wizard is finished.
            keys::write(setup.settingsIni, keys::kNetworkRouterLan, "1");
            keys::write(setup.settingsIni, keys::kMiscCheckUpdates, "0");
            keys::write(setup.settingsIni, keys::kMiscCheckUsers, "0");
        };
        CMonitor& m = start();
        EXPECT_THAT(view.configurationRuns, ElementsAre(true));
        EXPECT_EQ(wizardLanguage, 0) << "the language just chosen, before any load";
        EXPECT_LT(at("chooseLanguage"), at("runConfiguration"));
        EXPECT_LT(at("runConfiguration"), at("addTrayIcon"));
        EXPECT_TRUE(m.routerLanMode());
        EXPECT_EQ(m.language(), 0);
        // Finish reads the settings, then the start-up sequence reads them again; Cancel leaves
        // only the start-up's load (each load gives the toolkit its language, French here).
        EXPECT_EQ(view.toolkitLanguages, std::vector<int>(finished ? 2 : 1, 0));
        monitor.reset();
    }
}

TEST_F(MonitorConfigTest, AnExistingSettingsFileShowsNoWizard) {
    set(keys::kMiscCheckUpdates, "0");
    set(keys::kMiscCheckUsers, "0");
    start();
    EXPECT_TRUE(view.configurationRuns.empty());
}

TEST_F(MonitorConfigTest, TheButtonAndTheTrayOpenTheSheetAndOkReloadsOnce) {
    set(keys::kMiscCheckUpdates, "0");
    set(keys::kMiscCheckUsers, "0");
    CMonitor& m = start();
    EXPECT_TRUE(view.isEnabled(ids::kButtonSetup));
    ASSERT_NE(view.trayItem(ids::kCmdSetup), nullptr);
    EXPECT_TRUE(view.trayItem(ids::kCmdSetup)->enabled);

    // Cancel: the engine keeps what it had, though a page left earlier wrote the file.
    const std::size_t loads = view.toolkitLanguages.size();
    view.onConfiguration = [&](const config::ConfigSheetSetup& setup) {
        keys::write(setup.settingsIni, keys::kNetworkBadIp, "10.0.0.1");
    };
    m.OnCommand(ids::kButtonSetup);
    EXPECT_THAT(view.configurationRuns, ElementsAre(false));
    EXPECT_EQ(view.toolkitLanguages.size(), loads);
    EXPECT_EQ(m.settings().badIp, "");

    // OK: one load, with what the pages wrote.
    view.configurationAnswer = true;
    m.OnCommand(ids::kCmdSetup);
    EXPECT_THAT(view.configurationRuns, ElementsAre(false, false));
    EXPECT_EQ(view.toolkitLanguages.size(), loads + 1);
    EXPECT_EQ(m.settings().badIp, "10.0.0.1");
}

TEST_F(MonitorConfigTest, ApplyReloadsAtOnceWhileTheSheetStaysOpen) {
    set(keys::kMiscCheckUpdates, "0");
    set(keys::kMiscCheckUsers, "0");
    CMonitor& m = start();
    bool reloadedBeforeClose = false;
    view.onConfiguration = [&](const config::ConfigSheetSetup& setup) {
        keys::write(setup.settingsIni, keys::kMiscLanguage, "0");
        ASSERT_TRUE(setup.messages->reloadConfig());
        // The send ran on this thread: the engine has read the file when Apply returns.
        reloadedBeforeClose = m.language() == 0;
    };
    m.OnCommand(ids::kButtonSetup);
    EXPECT_TRUE(reloadedBeforeClose);
    EXPECT_EQ(view.texts[ids::kButtonSetup], "Configuration");
    // Every load gives the toolkit its language: English at start, French after Apply.
    EXPECT_THAT(view.toolkitLanguages, ElementsAre(1, 0));
}

}  // namespace
}  // namespace quibnet
