// The event lines both front ends log after the start-up lines when the password key or the
// dial-up layer could not be had: in the user's language, the platform's words as the detail.
#include "app/FrontEndStart.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/SettingsKeys.h"
#include "app/StringTable.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeLauncher.h"
#include "fakes/FakeMonitorView.h"
#include "fakes/FakeSystemInfo.h"
#include "fakes/FakeTimerHost.h"
#include "fakes/SyncMainThread.h"
#include "fakes/TestSupport.h"

namespace quibnet {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using Status = SecretKeyOutcome::Status;

constexpr std::size_t kStampLength = 24;  // "dd/mm/yyyy @ hh:mm:ss : "

TEST(StartProblemLinesTest, TheKeyAndTheDialUpLayerInTheLanguageGiven) {
    const auto key = std::make_shared<const SecretKey>();
    const std::string noDialUp = "No dial-up service: NetworkManager is not on the system bus and pppd is not installed";
    struct Case {
        const char* name;
        SecretKeyOutcome outcome;
        std::string dialerProblem;
        int language;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"all well", {Status::Loaded, key, ""}, "", kLanguageEnglish, {}},
        {"key file instead of the keyring",
         {Status::Loaded, key, "no Secret Service; the key file /home/u/.config/quibnet/secret.key is used"},
         "",
         kLanguageEnglish,
         {"Password key: no Secret Service; the key file /home/u/.config/quibnet/secret.key is used"}},
        {"no key, a % in the platform's words stays",
         {Status::Failed, nullptr, "100% sure: /k/secret.key is not 32 bytes"},
         "",
         kLanguageFrench,
         {"Clé des mots de passe : 100% sure: /k/secret.key is not 32 bytes"}},
        {"too slow, English", {Status::TimedOut, nullptr, ""}, "", kLanguageEnglish,
         {"Password key: not loaded in time, passwords read as empty"}},
        {"too slow, French, and no dial-up layer",
         {Status::TimedOut, nullptr, ""},
         noDialUp,
         kLanguageFrench,
         {"Clé des mots de passe : pas chargée à temps, les mots de passe sont lus vides",
          "Pas de couche d'accès à distance : " + noDialUp}},
        {"no dial-up layer alone", {Status::Loaded, key, ""}, noDialUp, kLanguageEnglish,
         {"No dial-up layer: " + noDialUp}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THAT(startProblemLines(c.outcome, c.dialerProblem, c.language), ElementsAreArray(c.lines));
    }
}

// Logged once the settings are loaded: in the language they name, after the start-up lines.
TEST(StartProblemLinesTest, TheEngineLogsThemInItsLanguage) {
    test::TempDir dir;
    const AppPaths paths = appPathsFor(dir.path(), dir.path());
    for (const auto* key : {&keys::kMiscCheckUpdates, &keys::kMiscCheckUsers}) {
        keys::write(paths.settingsIni, *key, "0");
    }
    keys::write(paths.settingsIni, keys::kMiscLanguage, "0");
    test::FakeClock clock;
    test::FakeTimerHost timers(clock);
    test::SyncMainThread mainThread;
    test::FakeMonitorView view;
    test::FakeSystemInfo system;
    test::FakeLauncher launcher;
    CMonitor monitor(MonitorDeps{clock, mainThread, timers, view, system, launcher, paths, nullptr});
    monitor.InitMainWindow();
    const std::size_t before = monitor.eventLog().lines().size();

    logStartProblems(monitor, SecretKeyOutcome{Status::Failed, nullptr, "locked"}, "no pppd");
    std::vector<std::string> added;
    for (std::size_t i = before; i < monitor.eventLog().lines().size(); ++i) {
        added.push_back(monitor.eventLog().lines()[i].substr(kStampLength));
    }
    EXPECT_THAT(added, ElementsAre("Clé des mots de passe : locked", "Pas de couche d'accès à distance : no pppd"));
    EXPECT_NE(test::readFile(paths.eventLog).find("Clé des mots de passe : locked"), std::string::npos);
}

}  // namespace
}  // namespace quibnet
