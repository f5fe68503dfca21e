// The engine against fakes: start-up, settings load, link handling, tray menu, commands and the
// end of a run. Time moves only through the fake clock and the fake timers.
#include "app/Monitor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Controls.h"
#include "app/FrontEndStart.h"
#include "base/ProfileStore.h"
#include "base/SettingsKeys.h"
#include "fakes/EventTexts.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeDialer.h"
#include "fakes/FakeHttp.h"
#include "fakes/FakeLauncher.h"
#include "fakes/FakeMonitorView.h"
#include "fakes/FakeNetInfo.h"
#include "fakes/FakeSystemInfo.h"
#include "fakes/FakeTimerHost.h"
#include "fakes/SyncMainThread.h"
#include "fakes/TestSupport.h"

namespace quibnet {
namespace {

using test::FakeClock;
using test::FakeLauncher;
using test::FakeMonitorView;
using test::FakeSystemInfo;
using test::FakeTimerHost;
using test::SyncMainThread;
using test::TempDir;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// The text is 10 characters of date, 3 for " @ ", 8 of time and 3 for " : ", which makes 24. A
// line logged with an empty text has exactly this length.
constexpr std::size_t kStampLength = 24;  // "dd/mm/yyyy @ hh:mm:ss : "
// Passed as the default of a settings read, so a test can tell a key that was never written from
// one that holds "0" or an empty value.
constexpr const char* kAbsent = "<absent>";

// Holds one engine and the fakes it runs on. A test writes settings with set(), builds the engine
// with make() or started(), acts on it, then reads the outcome from the engine, the fake view, the
// fake timers or the files in the temporary folder. The fakes outlive each engine, so what they
// recorded stays until a test replaces or clears it.
class MonitorTest : public ::testing::Test {
protected:
    // The initialisers rely on the declaration order below: dir must exist before paths is derived
    // from it, and clock before timers takes it. The two adapters differ on purpose: the first has
    // a speed, the second has none, which shows in the log as a missing speed line.
    MonitorTest() : paths(appPathsFor(dir.path(), dir.path())), timers(clock) {
        system.adapterList = {
            AdapterInfo{"eth0 (virtio_net)", 2, 1'000'000'000ULL, 1500u},
            AdapterInfo{"lo", 1, std::nullopt, 65536u},
        };
    }

    // Builds a new engine on the same fakes and the same files. The dialer pointer is read here,
    // so a test that wants a dial-up layer must set it before the call. The settings are not
    // loaded yet: tests that use make() directly call LoadSettings themselves when they need them.
    // A reference from an earlier call is dead afterwards.
    CMonitor& make() {
        monitor.reset();  // one engine at a time: it owns the timer handler
        MonitorDeps deps{clock, mainThread, timers, view, system, launcher, paths, nullptr};
        deps.dialer = dialer;
        deps.netInfo = &netInfo;
        monitor = std::make_unique<CMonitor>(std::move(deps));
        return *monitor;
    }
    // A settings file whose two questions were answered No on an earlier run.
    void answeredBefore() {
        set(keys::kMiscCheckUpdates, "0");
        set(keys::kMiscCheckUsers, "0");
    }
    // Builds the engine and runs its whole start-up, which includes a settings load, so the keys a
    // test depends on must be written before this call. The reference holds until the next make(),
    // started() or monitor.reset().
    CMonitor& started() {
        make().InitMainWindow();
        return *monitor;
    }

    // Writes to the settings file only. An engine that is already running takes the new value at
    // its next settings load, which is how the reload tests change a setting under a live engine.
    void set(const keys::Key& key, const std::string& value) { keys::write(paths.settingsIni, key, value); }
    std::string get(const keys::Key& key) const {
        return profile::readString(paths.settingsIni, key.section, key.name, kAbsent);
    }

    // The event list's texts without their time stamps, from line `from` on.
    std::vector<std::string> texts(std::size_t from = 0) const { return test::eventTexts(monitor->eventLog(), from); }
    // Taken before an action and then given to texts(), it limits the comparison to the lines that
    // action added. This works while the list stays below its limit of 101 lines; past it the
    // oldest lines go and the positions shift.
    std::size_t lineCount() const { return monitor->eventLog().lines().size(); }

    // Creates a small file in the test folder and returns its full path, for settings and calls
    // that need a path to something that exists. The content is a single character, so nothing
    // here depends on a real sound, picture or program.
    std::string makeFile(const std::string& name) {
        test::writeFile(dir / name, "x");
        return (dir / name).string();
    }

    // Members are built in this order and destroyed in reverse. dir comes before paths and clock
    // before timers because the constructor uses them that way, and the engine comes last so that
    // it goes first, while the fakes it refers to still exist.
    TempDir dir;
    AppPaths paths;
    FakeClock clock;
    FakeTimerHost timers;
    SyncMainThread mainThread;
    FakeMonitorView view;
    FakeSystemInfo system;
    FakeLauncher launcher;
    test::FakeNetInfo netInfo;
    Dialer* dialer = nullptr;  // none unless a test gives one
    std::unique_ptr<CMonitor> monitor;
};

// ---------------------------------------------------------------------------------------------
// Start-up

TEST_F(MonitorTest, StartupLogsPlatformThenDelayThenAdaptersInTheChosenLanguage) {
    // The second line checks the language as well as the number: the delay of 5 must appear in the
    // wording that belongs to the stored language.
    struct Case {
        const char* language;
        const char* delayLine;
    };
    const Case cases[] = {
        {"1", "5 seconds before starting"},
        {"0", "5 secondes d'attente avant démarrage"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        // Both files are removed so that a round starts without the settings or the log of the
        // round before. answeredBefore() then creates the settings file again, which also keeps
        // the start from counting as a first run.
        std::filesystem::remove(paths.settingsIni);
        std::filesystem::remove(paths.eventLog);
        view = FakeMonitorView{};
        answeredBefore();
        set(keys::kMiscLanguage, c.language);
        set(keys::kRasCheckRas, "5");
        started();
        // Each adapter with its index, the value NETWORK/NICINDEX takes.
        EXPECT_THAT(texts(), ElementsAre(system.platform, c.delayLine, "eth0 (virtio_net)", "Index : 2",
                                         "Speed : 1000 Mbps", "MTU : 1500", "lo", "Index : 1", "MTU : 65536"));
        // The nine lines are the platform, the delay, four lines for eth0 (name, index, speed,
        // MTU) and three for lo, which has no speed. The view was replaced at the top of the
        // round, so lines of the earlier round are not counted.
        EXPECT_EQ(view.eventLines.size(), 9u);  // every line reached the view's list too
        EXPECT_THAT(test::readFile(paths.eventLog), HasSubstr(c.delayLine));
    }
}

TEST_F(MonitorTest, StartupSetsTitleTrayAndBothTimers) {
    answeredBefore();
    set(keys::kRasCheckRas, "3");
    // With CHECKRAS at 3 the start-up timer gets 3 x 1000 + 100 = 3100 ms. The comparison of the
    // timer calls further down is exact: the statistics timer is started first, the start-up timer
    // second, and the perfs timer not at all, since the link is still down.
    CMonitor& m = started();

    EXPECT_EQ(m.windowTitle(), "Quibnet v0.99 build 2351");
    EXPECT_EQ(view.title, "Quibnet v0.99 build 2351");
    EXPECT_EQ(m.osFamily(), 1);
    EXPECT_TRUE(view.trayShown);
    EXPECT_EQ(view.trayIcon, ids::kIconDisconnected);  // added with 128, then SetLinkState(false)
    EXPECT_LE(view.trayTooltip.size(), 63u);
    EXPECT_FALSE(m.connected());
    EXPECT_EQ(m.samplingPath(), SamplingPath::DialUp);
    EXPECT_EQ(timers.calls(), (std::vector<FakeTimerHost::Call>{
                                  {FakeTimerHost::Call::Kind::start, ids::kTimerStats, 15000},
                                  {FakeTimerHost::Call::Kind::start, ids::kTimerStartup, 3100},
                              }));
}

// The period of the start-up timer is the delay in seconds times 1000, plus 100 ms: "12abc" reads
// as 12 and gives 12100, while a missing key, "0" and "abc" give 100. A delay of zero therefore
// still gets a timer, and the window is hidden by its tick and not by the start-up itself.
TEST_F(MonitorTest, StartupDelayComesFromCheckRasLeadingDigits) {
    struct Case {
        const char* checkRas;  // nullptr: key missing
        std::int64_t periodMs;
        const char* delayLine;
    };
    const Case cases[] = {
        {nullptr, 100, "0 seconds before starting"},    {"0", 100, "0 seconds before starting"},
        {"12abc", 12100, "12 seconds before starting"}, {"abc", 100, "0 seconds before starting"},
        {"7", 7100, "7 seconds before starting"},
    };
    for (const Case& c : cases) {
        // The null pointer that stands for a missing key has to be replaced by a text before it
        // can be used as a trace message.
        SCOPED_TRACE(c.checkRas ? c.checkRas : "(missing)");
        std::filesystem::remove(paths.settingsIni);
        std::filesystem::remove(paths.eventLog);
        timers.clearCalls();
        view = FakeMonitorView{};
        answeredBefore();
        // The key is left out for the null case. Removing the settings file above makes it really
        // absent, and not left over from the round before.
        if (c.checkRas != nullptr) {
            set(keys::kRasCheckRas, c.checkRas);
        }
        CMonitor& m = started();
        EXPECT_EQ(timers.period(ids::kTimerStartup), c.periodMs);
        EXPECT_EQ(texts()[1], c.delayLine);

        // The window stays until the delay is over, then hides; the delay timer ticks once.
        timers.advance(c.periodMs - 1);
        EXPECT_EQ(view.hideCount, 0);
        // The last millisecond completes the period, for example 12099 + 1 = 12100, and the hide
        // must come exactly then.
        timers.advance(1);
        EXPECT_EQ(view.hideCount, 1);
        EXPECT_FALSE(timers.running(ids::kTimerStartup));
        EXPECT_TRUE(timers.running(ids::kTimerStats));
        // Three more periods pass without a second hide, which shows that the timer was stopped at
        // its first tick. A repeating timer would hide a window the user had opened again in the
        // meantime.
        timers.advance(c.periodMs * 3);
        EXPECT_EQ(view.hideCount, 1);
        EXPECT_FALSE(m.trayMissing());
        // Ends this engine before the next round replaces the view and clears the timer calls, so
        // none is alive while the fakes change under it.
        monitor.reset();
    }
}

TEST_F(MonitorTest, FirstRunAsksTheLanguageAndWritesTheChoice) {
    struct Case {
        // The answer the fake chooser gives: 0 for French, 1 for English, and no value when the
        // user closes the chooser without choosing.
        std::optional<int> choice;
        int language;
        const char* stored;
        const char* exitText;
    };
    const Case cases[] = {
        {0, 0, "0", "Quitter Quibnet"},
        {1, 1, "1", "Exit Quibnet"},
        {std::nullopt, 1, kAbsent, "Exit Quibnet"},  // closed without "Go !!!": English, nothing written
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        // The missing settings file is what makes this a first run, so nothing may be written to
        // it before started(). For the same reason answeredBefore() is not called here, and the
        // two yes/no questions are asked as well.
        std::filesystem::remove(paths.settingsIni);
        view = FakeMonitorView{};
        view.languageChoice = c.choice;
        CMonitor& m = started();
        EXPECT_EQ(view.languageChooserCount, 1);
        // The third case expects the absent marker: English is then only the language of this run,
        // and the file does not record it as a choice.
        EXPECT_EQ(get(keys::kMiscLanguage), c.stored);
        EXPECT_EQ(m.language(), c.language);
        EXPECT_EQ(view.texts[ids::kButtonExit], c.exitText);
        // The chooser comes before the settings load (whose questions follow), then the tray.
        EXPECT_THAT(view.calls, ::testing::IsSupersetOf({"chooseLanguage", "askYesNo", "addTrayIcon"}));
        // Gives the position of the first call with this name, or the length of the list when
        // there is none. A missing "addTrayIcon" would then still compare as later than the
        // others, which is why the check that all three names are present comes first.
        const auto at = [&](const char* name) {
            return std::find(view.calls.begin(), view.calls.end(), name) - view.calls.begin();
        };
        EXPECT_LT(at("chooseLanguage"), at("askYesNo"));
        EXPECT_LT(at("askYesNo"), at("addTrayIcon"));
        monitor.reset();
    }
}

TEST_F(MonitorTest, AnExistingSettingsFileIsNoFirstRun) {
    // Answering the two questions writes to the settings file and so creates it. Its existence
    // alone decides: no language is stored, and still the chooser does not appear.
    answeredBefore();
    started();
    EXPECT_EQ(view.languageChooserCount, 0);
}

TEST_F(MonitorTest, SplashFollowsSplashWindowAndClosesAtTheEnd) {
    answeredBefore();
    set(keys::kMiscSplashWindow, "0");
    started();
    EXPECT_EQ(view.splashShowCount, 0);
    // With the splash turned off, the end of the start-up must not close a window that was never
    // shown.
    EXPECT_EQ(view.splashCloseCount, 0);

    monitor.reset();
    // A new view sets the counts back to zero and empties the call list, so that the first and
    // last entries below belong to the second start alone.
    view = FakeMonitorView{};
    set(keys::kMiscSplashWindow, "1");
    started();
    EXPECT_EQ(view.splashShowCount, 1);
    EXPECT_EQ(view.splashCloseCount, 1);
    // First and last in the call list means that the splash covers the whole start-up: no recorded
    // view call comes before it is shown, and none after it is closed.
    EXPECT_EQ(view.calls.front(), "showSplash");
    EXPECT_EQ(view.calls.back(), "closeSplash");
}

// A missing dial-up service matters only with a dial-up entry chosen: then one line says so in
// the user's language. Router/LAN mode never hears of it.
TEST_F(MonitorTest, AMissingDialUpServiceIsSaidInTheUsersLanguageOnlyWithAnEntryChosen) {
    // Local to this test, while the fixture's dialer pointer lives longer. Each round therefore
    // ends its engine while this object still exists, and the pointer is set back to null at the
    // end.
    test::FakeDialer someDialer;
    struct Case {
        const char* name;
        const char* selected;
        // withDialer decides whether the engine is given a dial-up layer at all, serviceThere what
        // the system reports about the service behind it. The second and third cases expect the
        // same message at different places: before the delay line without a layer, after it when a
        // worker has to ask first.
        bool withDialer;
        bool serviceThere;
        const char* language;
        std::vector<std::string> lines;  // after the platform line
    };
    const Case cases[] = {
        {"no entry, no service", "", false, false, "1", {"0 seconds before starting"}},
        {"an entry, no dial-up layer",
         "Home",
         false,
         false,
         "1",
         {"No dial-up service (NetworkManager or pppd) was found", "0 seconds before starting"}},
        // The dial-up layer was made (RAS/BACKEND named one) but its service is not there: asked
        // on a worker, the line comes once it has answered.
        {"an entry, a layer without its service, in French",
         "Home",
         true,
         false,
         "0",
         {"0 secondes d'attente avant démarrage",
          "Aucun service d'accès à distance (NetworkManager ou pppd) n'a été trouvé"}},
        {"an entry and its service", "Home", true, true, "1", {"0 seconds before starting"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(paths.eventLog);
        // The settings file is kept from round to round here. That works because each round writes
        // both keys the cases vary, the chosen entry and the language.
        answeredBefore();
        set(keys::kRasSelected, c.selected);
        set(keys::kMiscLanguage, c.language);
        // Without adapters the start-up writes no adapter lines, so the platform, the delay and a
        // possible message about the service are what remains to compare.
        system.adapterList.clear();
        system.dialUp = c.serviceThere;
        dialer = c.withDialer ? &someDialer : nullptr;
        CMonitor& m = started();
        // The answer about the service may come from a worker, so the background work has to
        // settle before the list is read. Without the wait, the French case could be compared
        // before its last line is there.
        ASSERT_TRUE(mainThread.settle([&] { return m.backgroundWorkRunning() > 0; }));
        auto lines = texts();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), system.platform);
        // The platform line was checked on its own above. Taking it off leaves the lines that the
        // case lists.
        lines.erase(lines.begin());
        EXPECT_THAT(lines, ElementsAreArray(c.lines));
        EXPECT_THAT(test::readFile(paths.eventLog), ::testing::Not(HasSubstr("RASAPI32")));
        EXPECT_TRUE(view.messages.empty());  // no box
        monitor.reset();
    }
    dialer = nullptr;
}

// Connect and the RAS information do something, or say why they cannot.
TEST_F(MonitorTest, ConnectAndRasInfoWithoutADialUpLayerSayWhy) {
    answeredBefore();
    set(keys::kRasSelected, "Home");
    test::FakeHttp http;
    // Built by hand because make() gives the engine no HTTP object. The dialer is left unset,
    // which is the situation under test: an entry is chosen, but there is nothing to dial with.
    MonitorDeps deps{clock, mainThread, timers, view, system, launcher, paths, nullptr};
    deps.http = &http;  // a supervisor, but no dial-up layer
    monitor = std::make_unique<CMonitor>(std::move(deps));
    monitor->InitMainWindow();
    CMonitor& m = *monitor;
    const std::size_t before = lineCount();
    m.OnCommand(ids::kButtonConnect);
    m.OnCommand(ids::kButtonRasInfo);
    // Each of the two commands writes its own line, so the same text is expected twice. The count
    // starts after the start-up, which has already reported the missing service once.
    EXPECT_THAT(texts(before), ElementsAre("No dial-up service (NetworkManager or pppd) was found",
                                           "No dial-up service (NetworkManager or pppd) was found"));
    EXPECT_TRUE(view.messages.empty());
}

TEST_F(MonitorTest, FailedAdapterQueryWritesNothing) {
    answeredBefore();
    // The fake still holds its two adapters, so the missing lines come from the failed query and
    // not from an empty list. The start-up goes on with the delay line as usual.
    system.adapterQueryFails = true;
    started();
    EXPECT_THAT(texts(), ElementsAre(system.platform, "0 seconds before starting"));
}

TEST_F(MonitorTest, WithoutATrayTheWindowStaysAndALineSaysWhyWhenThereIsAWindow) {
    struct Case {
        bool windowed;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {true, {"No notification area on this desktop: the main window stays on screen"}},
        {false, {}},  // the console: no window to stay on screen
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.windowed);
        // The engine of the round before has to end before the view is replaced and its tray and
        // window flags are changed.
        monitor.reset();
        view = FakeMonitorView{};
        view.hasTray = false;
        view.windowed = c.windowed;
        answeredBefore();
        CMonitor& m = started();
        EXPECT_TRUE(m.trayMissing());
        // Counted after the start-up, so only what the tick of the delay timer writes is compared.
        // With no CHECKRAS key that tick comes after 100 ms.
        const std::size_t before = lineCount();
        timers.advance(100);
        EXPECT_EQ(view.hideCount, 0);
        EXPECT_THAT(texts(before), ElementsAreArray(c.lines));
        EXPECT_FALSE(timers.running(ids::kTimerStartup));  // its tick ran all the same
        m.CloseDown(false, true);
        EXPECT_EQ(view.trayRemoveCount, 0);  // nothing to remove
    }
}

// What failed at start (the password key, the dial-up layer) is logged by the front end once the
// settings are loaded: in the language they name, after the start-up lines.
TEST_F(MonitorTest, StartProblemsAreLoggedInTheLoadedLanguage) {
    answeredBefore();
    set(keys::kMiscLanguage, "0");
    set(keys::kRasSelected, "Home");
    CMonitor& m = started();
    const std::size_t before = lineCount();
    // The failed key and the missing dial-up layer are handed over as plain reasons, "locked" and
    // "no pppd". The engine's language supplies the French wording in front of each, and the
    // reasons themselves are not translated.
    logStartProblems(m, SecretKeyOutcome{SecretKeyOutcome::Status::Failed, nullptr, "locked"}, "no pppd");
    EXPECT_THAT(texts(before),
                ElementsAre("Clé des mots de passe : locked", "Pas de couche d'accès à distance : no pppd"));
    EXPECT_NE(test::readFile(paths.eventLog).find("Clé des mots de passe : locked"), std::string::npos);

    // Router/LAN mode (no entry chosen) does without a dial-up layer: not a problem then.
    set(keys::kRasSelected, "");
    // This builds a second engine, so m must not be used from here on. The language stays French
    // because the settings file still says so; only the chosen entry has been cleared.
    CMonitor& lan = started();
    const std::size_t from = lineCount();
    logStartProblems(lan, SecretKeyOutcome{SecretKeyOutcome::Status::Failed, nullptr, "locked"}, "no pppd");
    EXPECT_THAT(texts(from), ElementsAre("Clé des mots de passe : locked"));
}

// ---------------------------------------------------------------------------------------------
// Settings load

TEST_F(MonitorTest, EmptySettingsFileGivesTheDefaultsAndAsksBothQuestionsOnce) {
    struct Case {
        bool updates, users;
    };
    // The two answers differ in both cases, so a mix-up between the questions would show in the
    // stored values. With equal answers it would pass unnoticed.
    for (const Case c : {Case{true, false}, Case{false, true}}) {
        SCOPED_TRACE(c.updates);
        // An empty file is not the same as a missing one: it gives the defaults without the
        // language chooser of a first run.
        test::writeFile(paths.settingsIni, "");
        view = FakeMonitorView{};
        // The answers are used in the order the questions are asked, updates first and registered
        // users second, which is also the order the question texts are compared in.
        view.yesNoAnswers = {c.updates, c.users};
        CMonitor& m = started();
        const MonitorSettings& s = m.settings();

        EXPECT_EQ(view.languageChooserCount, 0);  // the file exists: no first run
        // No RAS entry: the supervisor will work in router/LAN mode; sampling stays dial-up
        // because ROUTERLAN is 0.
        EXPECT_EQ(s.rasSelected, "");
        EXPECT_EQ(s.rasLogin, "");
        EXPECT_EQ(s.rasPassword, "");
        EXPECT_FALSE(m.routerLanMode());
        EXPECT_EQ(m.samplingPath(), SamplingPath::DialUp);
        EXPECT_EQ(m.language(), 1);
        EXPECT_EQ(view.splashShowCount, 1);
        EXPECT_EQ(m.decoDeadline(), 0);
        EXPECT_EQ(m.actionDeadline(), 0);
        EXPECT_EQ(m.actionKind(), 0);
        // -1 is the value of a colour that has no setting, and it is expected for each of the six
        // colours.
        for (const int colour :
             {s.buttonsBackground, s.buttonsText, s.listsBackground, s.listsText, s.zonesBackground, s.zonesText}) {
            EXPECT_EQ(colour, -1);
        }
        EXPECT_EQ(s.downBandwidth, 65536);
        EXPECT_EQ(s.upBandwidth, 16384);
        EXPECT_EQ(s.transparency, 200);
        EXPECT_EQ(s.ftpDir, "/myip");
        EXPECT_EQ(s.ftpOwner, "Owner");
        EXPECT_EQ(s.ftpFile, "myip.html");
        EXPECT_TRUE(s.noNetBiosStats);
        EXPECT_FALSE(s.atomicTime);
        // Only checked for not being empty, so the default server can change without touching this
        // test.
        EXPECT_FALSE(s.sntpServer.empty());
        EXPECT_EQ(s.bitmapPath, "");
        EXPECT_EQ(s.startupDelaySeconds, 0u);

        EXPECT_THAT(view.questions,
                    ElementsAre("Do you want to check updates of Quibnet each time it starts?",
                                "Do you want to increment the number of registered users of Quibnet each time it "
                                "starts daily?"));
        EXPECT_EQ(get(keys::kMiscCheckUpdates), c.updates ? "1" : "0");
        EXPECT_EQ(get(keys::kMiscCheckUsers), c.users ? "1" : "0");
        EXPECT_EQ(s.checkUpdates, c.updates);
        EXPECT_EQ(s.checkUsers, c.users);

        // A second load on the same engine finds the stored answers in the file. The question
        // count must stay at two, and the flags must still match the answers given.
        m.LoadSettings();
        EXPECT_EQ(view.questions.size(), 2u);  // answered once, never asked again
        EXPECT_EQ(m.settings().checkUpdates, c.updates);
        EXPECT_EQ(m.settings().checkUsers, c.users);
        monitor.reset();
    }
}

TEST_F(MonitorTest, AnsweredQuestionsReadAsFlags) {
    set(keys::kMiscCheckUpdates, "5");
    set(keys::kMiscCheckUsers, "0");
    // No start-up is needed: LoadSettings works on an engine that has just been built. "5" checks
    // that a stored number other than 0 and -1 counts as yes, without being exactly 1.
    CMonitor& m = make();
    m.LoadSettings();
    EXPECT_TRUE(view.questions.empty());
    EXPECT_TRUE(m.settings().checkUpdates);
    EXPECT_FALSE(m.settings().checkUsers);
}

TEST_F(MonitorTest, QuestionsComeInTheLoadedLanguage) {
    set(keys::kMiscLanguage, "0");
    make().LoadSettings();
    // Stops the test here when there are fewer than two questions, because the next line reads the
    // first entry of the list.
    ASSERT_EQ(view.questions.size(), 2u);
    EXPECT_EQ(view.questions[0], "Voulez-vous vérifier les mises à jour de Quibnet à chaque démarrage?");
}

// Both times are stored in minutes and become absolute deadlines in seconds: with DECOTIME 10 and
// ACTIONTIME 3 the deadlines are 600 s and 180 s after the load. Zero, a negative number and a
// text without digits leave the deadline at 0, which stands for not armed. The kind of action is
// taken over only together with an armed action time.
TEST_F(MonitorTest, DeadlinesAreArmedFromTheLoadTime) {
    struct Case {
        const char* decoTime;
        const char* actionTime;
        const char* action;
        std::time_t decoIn, actionIn;  // seconds after the load, 0: not armed
        int kind;
    };
    const Case cases[] = {
        {"0", "0", "2", 0, 0, 0},   {"1", "0", "2", 60, 0, 0},  // ACTIONTIME 0: not armed whatever ACTION holds
        {"0", "5", "2", 0, 300, 2}, {"10", "3", "1", 600, 180, 1}, {"-4", "abc", "1", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.decoTime) + "/" + c.actionTime);
        answeredBefore();
        set(keys::kMiscDecoTime, c.decoTime);
        set(keys::kMiscActionTime, c.actionTime);
        set(keys::kMiscAction, c.action);
        CMonitor& m = make();
        m.LoadSettings();
        // The fake clock does not move by itself, so the time read after the load is the same one
        // the load used and the deadlines can be compared exactly.
        const std::time_t now = clock.nowSeconds();
        // An unarmed schedule must hold 0 itself and not the current time plus zero, or it would
        // look like a deadline that has already come.
        EXPECT_EQ(m.decoDeadline(), c.decoIn ? now + c.decoIn : 0);
        EXPECT_EQ(m.actionDeadline(), c.actionIn ? now + c.actionIn : 0);
        EXPECT_EQ(m.actionKind(), c.kind);
    }
}

TEST_F(MonitorTest, ReloadRestartsAScheduleAndKeepsTheActionKindWhenDisarmed) {
    answeredBefore();
    set(keys::kMiscActionTime, "5");
    set(keys::kMiscAction, "1");
    CMonitor& m = make();
    m.LoadSettings();
    // With the clock moved between the two loads, a deadline kept from the first load would differ
    // from one counted from the second. The expected value is five minutes from the second load.
    clock.advance(40'000);
    m.LoadSettings();
    EXPECT_EQ(m.actionDeadline(), clock.nowSeconds() + 300);

    set(keys::kMiscActionTime, "0");
    set(keys::kMiscAction, "2");
    // ACTIONTIME is now 0, so the deadline is cleared and the new ACTION value of 2 is not read:
    // the kind stays at 1 from the earlier load. On an engine that never had an armed action it
    // would be 0.
    m.LoadSettings();
    EXPECT_EQ(m.actionDeadline(), 0);
    EXPECT_EQ(m.actionKind(), 1);
}

TEST_F(MonitorTest, SoundsAndBitmapAreTakenOnlyWhenTheFileExists) {
    answeredBefore();
    const std::string wav = makeFile("up.wav");
    const std::string bmp = makeFile("back.bmp");
    set(keys::kSoundsConnect, wav);
    set(keys::kSoundsDisconnect, (dir / "missing.wav").string());
    set(keys::kMiscBitmap, bmp);
    // Both loads below run on this one engine, because keeping the earlier sound is something the
    // engine does across loads. The settings reader by itself returns an empty path for a missing
    // file, whatever was loaded before.
    CMonitor& m = make();
    m.LoadSettings();
    EXPECT_EQ(m.settings().soundConnect, wav);
    EXPECT_EQ(m.settings().soundDisconnect, "");
    EXPECT_EQ(m.settings().bitmapPath, bmp);

    // A path to a missing file keeps the sound loaded before; the picture falls back to the built-in one.
    set(keys::kSoundsConnect, (dir / "gone.wav").string());
    set(keys::kMiscBitmap, (dir / "gone.bmp").string());
    m.LoadSettings();
    EXPECT_EQ(m.settings().soundConnect, wav);
    EXPECT_EQ(m.settings().bitmapPath, "");
}

// Writes one value per key and looks for it in the record after a single load. Where an empty
// settings file is known to give a default, the value here differs from it, for example 32768
// against 65536 for the download capacity and 0 against 1 for NONETBIOSSTATS, so a key that is not
// read cannot pass by accident.
TEST_F(MonitorTest, LoadReadsEverySnapshotField) {
    answeredBefore();
    set(keys::kRasLogin, "alice");
    set(keys::kRasPassword, "clear-secret");  // a password found in clear is used unchanged
    set(keys::kRasSelected, "adsl");
    set(keys::kConfigFtp, "ftp.example");
    set(keys::kDnsHost, "me.example");
    set(keys::kNetworkBadIp, "192.168.");
    set(keys::kEmailToAddress, "a@b,c@d");
    set(keys::kColorsZonesText, "255");
    set(keys::kPerfsDownBandwidth, "32768");
    set(keys::kNetworkNicIndex, "3");
    set(keys::kMiscAtomicTime, "1");
    set(keys::kMiscSntpServer, "time.example");
    set(keys::kColorsTransparency, "255");
    set(keys::kMiscOffNetwork, "1");
    set(keys::kMiscOffReason, "3");
    set(keys::kNetworkNoNetBiosStats, "0");
    set(keys::kNetworkRouterLan, "1");
    CMonitor& m = make();
    m.LoadSettings();
    const MonitorSettings& s = m.settings();
    EXPECT_EQ(s.rasLogin, "alice");
    EXPECT_EQ(s.rasPassword, "clear-secret");
    EXPECT_EQ(s.rasSelected, "adsl");
    EXPECT_EQ(s.ftpHost, "ftp.example");
    EXPECT_EQ(s.dnsHost, "me.example");
    EXPECT_EQ(s.badIp, "192.168.");
    EXPECT_EQ(s.mailTo, "a@b,c@d");
    EXPECT_EQ(s.zonesText, 255);
    EXPECT_EQ(s.downBandwidth, 32768);
    EXPECT_EQ(s.nicIndex, 3);
    EXPECT_TRUE(s.atomicTime);
    EXPECT_EQ(s.sntpServer, "time.example");
    EXPECT_EQ(s.transparency, 255);
    EXPECT_TRUE(s.offNetwork);
    EXPECT_EQ(s.offReason, 3);
    EXPECT_FALSE(s.noNetBiosStats);
    // With ROUTERLAN at 1 the load alone switches both the mode and the sampling path, even though
    // a dial-up entry with login and password is set as well.
    EXPECT_TRUE(m.routerLanMode());
    EXPECT_EQ(m.samplingPath(), SamplingPath::RouterLan);
    // A load may change colours and the picture, so the window has to be redrawn. The number of
    // repaints is left open.
    EXPECT_GE(view.repaintCount, 1);
}

// ---------------------------------------------------------------------------------------------
// Language: buttons and tray menu

TEST_F(MonitorTest, ApplyLanguageSetsButtonAndTrayTexts) {
    struct Button {
        int control;
        const char* french;
        const char* english;
    };
    const Button buttons[] = {
        {ids::kButtonAbout, "A propos de...", "About..."},      {ids::kButtonConnect, "Connecter", "Connect"},
        {ids::kButtonDisconnect, "Déconnecter", "Disconnect"},  {ids::kButtonSetup, "Configuration", "Setup"},
        {ids::kButtonStatistics, "Statistiques", "Statistics"}, {ids::kButtonNetstat, "Netstat", "Netstat"},
        {ids::kButtonExit, "Quitter Quibnet", "Exit Quibnet"},  {ids::kButtonMinimize, "Minimiser", "Minimize"},
        {ids::kButtonResetStats, "RAZ stats", "Reset stats"},   {ids::kButtonTopmost, "Normal", "Normal"},
        {ids::kButtonRasInfo, "Infos RAS", "RAS info"},
    };
    // One position of the tray menu. A command of 0 with empty texts stands for a separator, so
    // the table fixes the order and the grouping as well as the wording.
    struct Position {
        int command;
        const char* french;
        const char* english;
    };
    const Position menu[] = {
        {ids::kCmdShowMain, "Interface Quibnet", "Quibnet GUI"},
        {0, "", ""},
        {ids::kCmdReconnect, "Connecter", "Connect"},
        {ids::kCmdDisconnect, "Déconnecter", "Disconnect"},
        {0, "", ""},
        {ids::kCmdSetup, "Configuration", "Setup"},
        {ids::kCmdStatistics, "Statistiques", "Statistics"},
        {ids::kCmdBandwidth, "Utilisation de la bande passante", "Bandwidth usage"},
        {0, "", ""},
        {ids::kCmdNetstat, "Netstat", "Netstat"},
        {ids::kCmdPing, "Ping", "Ping"},
        {ids::kCmdTraceroute, "Traceroute", "Traceroute"},
        {0, "", ""},
        {ids::kCmdCopyIp, "Copier mon adresse IP vers le presse-papiers", "Copy my IP address to the clipboard"},
        {0, "", ""},
        {ids::kCmdForceDns, "Forcer la mise à jour DNS", "Force DNS updates"},
        {ids::kCmdForceFtp, "Forcer la mise à jour FTP", "Force FTP update"},
        {ids::kCmdForceIpMail, "Forcer l'envoi de l'IP Mail", "Force IP Mail notification"},
        {0, "", ""},
        {ids::kCmdEzSearch, "EZSearch", "EZSearch"},
        {ids::kCmdEzTrack, "EZTrack", "EZTrack"},
        {0, "", ""},
        {ids::kCmdSyncTime, "Synchroniser l'horloge système", "Synchronize system time"},
        {0, "", ""},
        {ids::kCmdAbout, "A propos de...", "About..."},
        {0, "", ""},
        {ids::kCmdExit, "Quitter Quibnet", "Exit Quibnet"},
    };
    answeredBefore();
    CMonitor& m = started();
    // Both languages are checked on the same engine through a reload, which shows that texts
    // already on screen are replaced and not only set at start-up.
    for (const int language : {0, 1}) {
        SCOPED_TRACE(language);
        set(keys::kMiscLanguage, std::to_string(language));
        m.LoadSettings();
        for (const Button& b : buttons) {
            EXPECT_EQ(view.texts[b.control], language == 0 ? b.french : b.english) << b.control;
        }
        // The loop below reads both lists by position, so a menu of another length has to end the
        // test first.
        ASSERT_EQ(view.trayMenu.size(), std::size(menu));
        for (std::size_t pos = 0; pos < std::size(menu); ++pos) {
            EXPECT_EQ(view.trayMenu[pos].command, menu[pos].command) << pos;
            EXPECT_EQ(view.trayMenu[pos].text, language == 0 ? menu[pos].french : menu[pos].english) << pos;
        }
    }
    // The buttons with texts of their own are left to the window.
    for (const int control : {ids::kButtonPing, ids::kButtonTraceroute, ids::kButtonEzSearch, ids::kButtonEzTrack,
                              ids::kButtonTrafficWindow}) {
        // Looks the control up with count() because the index operator would add an empty entry
        // for it. No entry means that the engine has not set a text for this button.
        EXPECT_EQ(view.texts.count(control), 0u) << control;
    }
}

// ---------------------------------------------------------------------------------------------
// Link state and tray item states

std::vector<int> enabledCommands(const std::vector<TrayMenuItem>& menu) {
    std::vector<int> out;
    for (const auto& item : menu) {
        if (!item.separator() && item.enabled) {
            out.push_back(item.command);
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Items that stay enabled whatever the link does. Reconnect is in neither of the two lists: it
// belongs to the disconnected state, and the tests add it by hand.
constexpr int kAlwaysEnabled[] = {ids::kCmdShowMain,  ids::kCmdSetup, ids::kCmdStatistics,
                                  ids::kCmdBandwidth, ids::kCmdAbout, ids::kCmdExit};
// Items that the link-state rules enable only while the link is up. A settings reload while
// disconnected can still leave most of them enabled.
constexpr int kConnectedOnly[] = {ids::kCmdDisconnect, ids::kCmdNetstat,  ids::kCmdPing,     ids::kCmdTraceroute,
                                  ids::kCmdCopyIp,     ids::kCmdForceDns, ids::kCmdForceFtp, ids::kCmdForceIpMail,
                                  ids::kCmdEzSearch,   ids::kCmdEzTrack,  ids::kCmdSyncTime};

// Lets an expected list be written in any order and still match the sorted result of
// enabledCommands(). It takes its argument by value, so the caller's list is not changed.
std::vector<int> sorted(std::vector<int> v) {
    std::sort(v.begin(), v.end());
    return v;
}

TEST_F(MonitorTest, TrayItemRulesFollowTheLinkState) {
    answeredBefore();
    CMonitor& m = started();
    // While disconnected the six permanent items and Reconnect are expected, 7 in all. While
    // connected it is the six and the eleven that need the link, 17 in all, without Reconnect.
    std::vector<int> disconnected(std::begin(kAlwaysEnabled), std::end(kAlwaysEnabled));
    disconnected.push_back(ids::kCmdReconnect);
    std::vector<int> connected(std::begin(kAlwaysEnabled), std::end(kAlwaysEnabled));
    connected.insert(connected.end(), std::begin(kConnectedOnly), std::end(kConnectedOnly));

    // The rules alone.
    EXPECT_EQ(enabledCommands(m.trayMenuByRules()), sorted(disconnected));
    m.SetLinkState(true);
    EXPECT_EQ(enabledCommands(m.trayMenuByRules()), sorted(connected));
    m.SetLinkState(false);
    EXPECT_EQ(enabledCommands(m.trayMenuByRules()), sorted(disconnected));

    // As shown: what is not available yet stays greyed; the link commands, the network tools, the
    // copy and the forced notifications follow the link; the curve window, the statistics, the
    // configuration and the about box are always there.
    EXPECT_EQ(enabledCommands(view.trayMenu),
              sorted({ids::kCmdShowMain, ids::kCmdReconnect, ids::kCmdSetup, ids::kCmdStatistics, ids::kCmdBandwidth,
                      ids::kCmdAbout, ids::kCmdExit}));
    m.SetLinkState(true);
    EXPECT_EQ(enabledCommands(view.trayMenu),
              sorted({ids::kCmdShowMain, ids::kCmdDisconnect, ids::kCmdSetup, ids::kCmdStatistics, ids::kCmdBandwidth,
                      ids::kCmdNetstat, ids::kCmdPing, ids::kCmdTraceroute, ids::kCmdCopyIp, ids::kCmdForceDns,
                      ids::kCmdForceFtp, ids::kCmdForceIpMail, ids::kCmdSyncTime, ids::kCmdAbout, ids::kCmdEzSearch,
                      ids::kCmdEzTrack, ids::kCmdExit}));
    EXPECT_EQ(view.trayMenu.size(), m.trayMenu().size());
    EXPECT_EQ(view.trayIcon, ids::kIconProgram);
    m.SetLinkState(false);
    EXPECT_EQ(view.trayIcon, ids::kIconDisconnected);
}

TEST_F(MonitorTest, ReloadWhileDisconnectedReenablesTheRetranslatedItemsButNotPingAndTraceroute) {
    answeredBefore();
    CMonitor& m = started();
    // At start-up the link state is set after the settings load, so the rules have the last word.
    // This reload has no link change after it, and so the items it enables stay enabled.
    m.LoadSettings();
    std::vector<int> rules(std::begin(kAlwaysEnabled), std::end(kAlwaysEnabled));
    rules.push_back(ids::kCmdReconnect);
    // Of the eleven link items nine come back with the reload; Ping and Traceroute are the two
    // that do not. Together with the seven of the disconnected state that makes 16 enabled items.
    for (const int command : kConnectedOnly) {
        if (command != ids::kCmdPing && command != ids::kCmdTraceroute) {
            rules.push_back(command);  // positions 3, 9, 13, 15, 16, 17, 19, 20, 22
        }
    }
    EXPECT_EQ(enabledCommands(m.trayMenuByRules()), sorted(rules));
    // Connect and Disconnect are both enabled now, and Netstat, the copy, the forced
    // notifications, the clock synchronisation and the web helpers with them; Ping and
    // Traceroute keep their greyed state.
    EXPECT_EQ(enabledCommands(view.trayMenu),
              sorted({ids::kCmdShowMain, ids::kCmdReconnect, ids::kCmdDisconnect, ids::kCmdSetup, ids::kCmdStatistics,
                      ids::kCmdBandwidth, ids::kCmdNetstat, ids::kCmdCopyIp, ids::kCmdForceDns, ids::kCmdForceFtp,
                      ids::kCmdForceIpMail, ids::kCmdSyncTime, ids::kCmdAbout, ids::kCmdEzSearch, ids::kCmdEzTrack,
                      ids::kCmdExit}));

    // The next link state change puts the rules back.
    m.SetLinkState(false);
    EXPECT_EQ(enabledCommands(view.trayMenu),
              sorted({ids::kCmdShowMain, ids::kCmdReconnect, ids::kCmdSetup, ids::kCmdStatistics, ids::kCmdBandwidth,
                      ids::kCmdAbout, ids::kCmdExit}));
}

TEST_F(MonitorTest, ConnectAndDisconnectButtonsFollowTheLinkStateAndTheFeaturesToComeStayOff) {
    answeredBefore();
    CMonitor& m = started();
    // Disconnected at start: Connect on, Disconnect off, by rule and on the screen.
    for (const bool connected : {false, true, false}) {
        SCOPED_TRACE(connected);
        m.SetLinkState(connected);
        EXPECT_EQ(m.controlEnabledByRules(ids::kButtonConnect), !connected);
        EXPECT_EQ(m.controlEnabledByRules(ids::kButtonDisconnect), connected);
        EXPECT_EQ(view.isEnabled(ids::kButtonConnect), !connected);
        EXPECT_EQ(view.isEnabled(ids::kButtonDisconnect), connected);
        // No link state rule touches the connection's statistics button.
        EXPECT_TRUE(view.isEnabled(ids::kButtonRasInfo));
    }

    for (const int control :
         {ids::kButtonConnect, ids::kButtonDisconnect, ids::kButtonRasInfo, ids::kButtonMinimize, ids::kButtonExit,
          ids::kButtonTopmost, ids::kButtonResetStats, ids::kButtonTrafficWindow, ids::kButtonNetstat, ids::kButtonPing,
          ids::kButtonTraceroute, ids::kButtonSetup, ids::kButtonAbout, ids::kButtonEzSearch, ids::kButtonEzTrack}) {
        EXPECT_FALSE(CMonitor::notYetAvailable(control)) << control;
    }
    // The link is down here, so these buttons are enabled without a connection, the network tools
    // among them. Connect and Disconnect are left out because their state depends on the link.
    for (const int control :
         {ids::kButtonMinimize, ids::kButtonExit, ids::kButtonTopmost, ids::kButtonResetStats,
          ids::kButtonTrafficWindow, ids::kButtonNetstat, ids::kButtonPing, ids::kButtonTraceroute,
          ids::kButtonStatistics, ids::kButtonSetup, ids::kButtonAbout, ids::kButtonEzSearch, ids::kButtonEzTrack}) {
        EXPECT_TRUE(view.isEnabled(control)) << control;
        EXPECT_FALSE(CMonitor::notYetAvailable(control)) << control;
    }
    for (const int command :
         {ids::kCmdShowMain, ids::kCmdReconnect, ids::kCmdDisconnect, ids::kCmdCopyIp, ids::kCmdExit, ids::kCmdNetstat,
          ids::kCmdPing, ids::kCmdTraceroute, ids::kCmdEzSearch, ids::kCmdEzTrack}) {
        EXPECT_FALSE(CMonitor::notYetAvailable(command)) << command;
    }
}

// A link-up reports both timers and then the connection. A link-down reports only the perfs timer
// and the lost connection: there is no line about the statistics timer, because that one keeps
// running.
TEST_F(MonitorTest, LinkUpAndDownLogTheirStepsInOrder) {
    struct Case {
        int language;
        std::vector<std::string> up, down;
    };
    const Case cases[] = {
        {1,
         {"Perfs timer ON", "Stats timer ON", "RAS successfully connected"},
         {"Perfs timer OFF", "Remote access service not connected"}},
        {0,
         {"Timer perfs démarré", "Timer stats démarré", "RAS connecté avec succès"},
         {"Timer perfs arrêté", "RAS non connecté"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        answeredBefore();
        set(keys::kMiscLanguage, std::to_string(c.language));
        CMonitor& m = started();
        std::size_t before = lineCount();
        m.OnLinkUp();
        EXPECT_THAT(texts(before), ElementsAreArray(c.up));
        EXPECT_TRUE(m.connected());
        // Counted again, so that the lines of the link-up are not compared a second time with
        // those of the link-down.
        before = lineCount();
        m.OnLinkDown();
        EXPECT_THAT(texts(before), ElementsAreArray(c.down));
        EXPECT_FALSE(m.connected());
        monitor.reset();
    }
}

TEST_F(MonitorTest, LinkUpStartsBothTimersAndLinkDownStopsOnlyPerfs) {
    answeredBefore();
    set(keys::kRasCheckRas, "60");
    // With a delay of 60 seconds the start-up timer runs for 60100 ms. The test moves time on by
    // 10000 + 600 = 10600 ms in all, so that timer must still be running at the end, untouched by
    // the link changes.
    CMonitor& m = started();
    timers.advance(10'000);  // the stats timer is 10 s into its period
    m.OnLinkUp();
    EXPECT_EQ(timers.period(ids::kTimerPerfs), 1000);
    EXPECT_EQ(timers.nextTickIn(ids::kTimerPerfs), 1000);
    // After 10 of its 15 seconds the statistics timer had 5000 ms left. The full 15000 shows that
    // the link-up started a new period and did not leave the old one running.
    EXPECT_EQ(timers.nextTickIn(ids::kTimerStats), 15000);  // restarted

    // A second link-up while sampling restarts the perfs timer: the next sample is a second later.
    timers.advance(600);
    m.OnLinkUp();
    // Without the restart the next sample would be due in 1000 - 600 = 400 ms.
    EXPECT_EQ(timers.nextTickIn(ids::kTimerPerfs), 1000);

    m.OnLinkDown();
    EXPECT_FALSE(timers.running(ids::kTimerPerfs));
    EXPECT_TRUE(timers.running(ids::kTimerStats));
    EXPECT_TRUE(timers.running(ids::kTimerStartup));
}

TEST_F(MonitorTest, LinkUpPlaysTheSoundAndStartsTheLaunchProgramLinkDownPlaysItsSound) {
    answeredBefore();
    const std::string up = makeFile("up.wav");
    const std::string down = makeFile("down.wav");
    const std::string program = makeFile("on-connect");
    set(keys::kSoundsConnect, up);
    set(keys::kSoundsDisconnect, down);
    set(keys::kMiscLaunchConn, program);
    CMonitor& m = started();
    // The link-up plays the connect sound and starts the program with the paths exactly as stored
    // in the settings.
    m.OnLinkUp();
    EXPECT_THAT(view.sounds, ElementsAre(up));
    EXPECT_THAT(launcher.launched, ElementsAre(program));
    m.OnLinkDown();
    EXPECT_THAT(view.sounds, ElementsAre(up, down));
    // Still one entry: the program belongs to the link-up, and the link-down must not start it
    // again.
    EXPECT_EQ(launcher.launched.size(), 1u);
}

TEST_F(MonitorTest, SoundsAndLaunchNeedAnExistingFileAndFailuresAreSilent) {
    answeredBefore();
    CMonitor& m = started();
    const std::size_t before = lineCount();
    // An empty path is what an unset sound or program gives, the other one names a file that does
    // not exist. Both must be stopped before they reach the view or the launcher.
    for (const std::string& path : {std::string(), (dir / "missing").string()}) {
        m.PlayWaveFile(path);
        m.RunLaunchProgram(path);
    }
    EXPECT_TRUE(view.sounds.empty());
    EXPECT_TRUE(launcher.launched.empty());

    launcher.fails = true;
    m.RunLaunchProgram(makeFile("broken"));
    // The fake launcher records the attempt even when it fails. One entry therefore shows that the
    // file was accepted and the start was tried, so the silence checked next is about the failure
    // itself.
    EXPECT_EQ(launcher.launched.size(), 1u);
    EXPECT_EQ(lineCount(), before);  // nothing logged for a program that cannot start
}

TEST_F(MonitorTest, LanModeSwitchesToRouterLanReloadsAndRunsLinkUp) {
    answeredBefore();
    set(keys::kNetworkRouterLan, "1");
    CMonitor& m = started();
    set(keys::kMiscLanguage, "0");  // saved since the start: the reload of WM_LANMODE takes it
    const std::size_t before = lineCount();
    ASSERT_TRUE(m.messages().lanMode());
    EXPECT_EQ(m.samplingPath(), SamplingPath::RouterLan);
    EXPECT_EQ(m.language(), 0);
    // The French texts show the order of the steps: the settings are reloaded first, and the
    // link-up writes its lines afterwards in the new language. With ROUTERLAN set to 1 there is no
    // extra line explaining the mode.
    EXPECT_THAT(texts(before), ElementsAre("Timer perfs démarré", "Timer stats démarré", "RAS connecté avec succès"));
    EXPECT_TRUE(timers.running(ids::kTimerPerfs));
    // OnLanMode disabled the four link buttons; OnLinkUp's SetLinkState enabled Disconnect again.
    EXPECT_FALSE(m.controlEnabledByRules(ids::kButtonConnect));
    EXPECT_TRUE(m.controlEnabledByRules(ids::kButtonDisconnect));
    EXPECT_FALSE(m.controlEnabledByRules(ids::kButtonResetStats));
    EXPECT_FALSE(m.controlEnabledByRules(ids::kButtonRasInfo));

    // From then on the supervisor's link-up reports only carry the address text.
    // Each goes to TrackIpAddress alone: the first address ever recorded is a change.
    timers.clearCalls();
    const std::size_t after = lineCount();
    ASSERT_TRUE(m.messages().linkUp("203.0.113.7"));
    EXPECT_EQ(m.lanAddressText(), "203.0.113.7");
    EXPECT_EQ(m.currentAddress(), "203.0.113.7");
    // No address has been recorded yet, and the comparison line shows this as <NULL>.
    EXPECT_THAT(texts(after), ElementsAre("Comparaison des adresses IP <NULL> - 203.0.113.7"));
    EXPECT_TRUE(timers.calls().empty());
    ASSERT_TRUE(m.messages().linkUp(""));  // an empty text does nothing more
    EXPECT_EQ(lineCount(), after + 1);
    // The empty report clears the text that was last received, but the address found before stays
    // the current one and no comparison is logged.
    EXPECT_EQ(m.lanAddressText(), "");
    EXPECT_EQ(m.currentAddress(), "203.0.113.7");
}

// The defaults (no RAS entry, ROUTERLAN 0): the supervisor reads the my-ip page, so the engine
// is in router/LAN mode for the address and the texts, as with ROUTERLAN 1, and says so once.
// A local address (192.0.2.2) is never taken for the public one.
TEST_F(MonitorTest, WithoutAUsableDialUpEntryTheEngineIsInRouterLanModeAndSaysSoOnce) {
    answeredBefore();
    // Gives the engine local addresses it could pick up by mistake. The current address must
    // nevertheless stay empty until a report brings one, and the network information must not be
    // queried at all.
    netInfo.addresses = {"127.0.0.1", "192.0.2.2"};
    CMonitor& m = started();
    const std::size_t before = lineCount();
    ASSERT_TRUE(m.messages().lanMode());
    EXPECT_TRUE(m.routerLanMode());
    EXPECT_EQ(m.samplingPath(), SamplingPath::RouterLan);
    EXPECT_THAT(texts(before),
                ElementsAre("No dial-up connection chosen (RAS SELECTED, LOGIN and PASSWORD): router / LAN mode, the "
                            "public address is read from the NETWORK MYIPURL page",
                            "Perfs timer ON", "Stats timer ON", "RAS successfully connected"));
    EXPECT_EQ(m.currentAddress(), "");
    // The same address is reported twice. The first report differs from the empty record and logs
    // a comparison; the second matches what was recorded and logs nothing.
    for (int i = 0; i < 2; ++i) {
        const std::size_t from = lineCount();
        ASSERT_TRUE(m.messages().linkUp("198.51.100.23"));
        EXPECT_THAT(texts(from), ElementsAreArray(i == 0 ? std::vector<std::string>{"Comparing IP addresses <NULL> - "
                                                                                    "198.51.100.23"}
                                                         : std::vector<std::string>{}));
    }
    EXPECT_EQ(m.currentAddress(), "198.51.100.23");
    EXPECT_EQ(get(keys::kCheckIpAddress), kAbsent) << "QUIBNET.INI holds no record";
    // The address record is kept in the checks file, apart from the user's settings. The line
    // above looks for the same key in the settings file and must not find it there.
    EXPECT_EQ(profile::readString(paths.checksIni, "NETWORK", "IPADDRESS", kAbsent), "198.51.100.23");
    EXPECT_EQ(netInfo.queries, 0);
    // A settings load keeps the mode.
    ASSERT_TRUE(m.messages().reloadConfig());
    EXPECT_TRUE(m.routerLanMode());
    EXPECT_EQ(m.samplingPath(), SamplingPath::RouterLan);
}

// ---------------------------------------------------------------------------------------------
// Messages

TEST_F(MonitorTest, LogLineMessageRemovesLineBreaksAndGoesThroughTheEngineThread) {
    answeredBefore();
    CMonitor& m = started();
    // The count of sends shows that a worker's line is handed to the engine's thread and not added
    // directly. The two messages make two sends, the empty one included.
    const int sends = mainThread.sendCount();
    const std::size_t before = lineCount();
    ASSERT_TRUE(m.messages().logLine("first\r\nsecond\nthird\r"));
    ASSERT_TRUE(m.messages().logLine(""));
    // Line breaks are dropped with nothing put in their place, so the words run together, and one
    // message always stays one line of the list.
    EXPECT_THAT(texts(before), ElementsAre("firstsecondthird", ""));
    EXPECT_EQ(mainThread.sendCount(), sends + 2);
    EXPECT_EQ(m.eventLog().lines().back().size(), kStampLength);  // only the stamp and separator

    // Once the engine's thread takes no more messages, a post has to report false so that the
    // sender knows, and the line must not appear in the list.
    mainThread.close();
    EXPECT_FALSE(m.messages().logLine("late"));
    EXPECT_FALSE(m.messages().linkDown());
    EXPECT_EQ(lineCount(), before + 2);
}

TEST_F(MonitorTest, ReloadAndLinkDownMessagesRunTheirOperations) {
    answeredBefore();
    CMonitor& m = started();
    // The link is brought up first, so that the link-down message has a connection to end and a
    // perfs timer to stop.
    m.OnLinkUp();
    set(keys::kPerfsUpBandwidth, "49152");
    ASSERT_TRUE(m.messages().reloadConfig());
    EXPECT_EQ(m.settings().upBandwidth, 49152);
    ASSERT_TRUE(m.messages().linkDown());
    EXPECT_FALSE(m.connected());
    EXPECT_FALSE(timers.running(ids::kTimerPerfs));
    const std::size_t before = lineCount();
    EXPECT_TRUE(m.messages().checkVersion());
    // The version check message is accepted, but with the dependencies that make() provides it
    // writes nothing to the list.
    EXPECT_EQ(lineCount(), before);
}

// ---------------------------------------------------------------------------------------------
// Event list

TEST_F(MonitorTest, EventListKeepsTheNewest101LinesAndTheFileKeepsAll) {
    // Only built and not started, so the list begins empty and the line numbers below are not
    // shifted by start-up lines.
    CMonitor& m = make();
    for (int i = 0; i < 150; ++i) {
        m.AddLogLine("line " + std::to_string(i));
    }
    const auto lines = texts();
    ASSERT_EQ(lines.size(), 101u);
    EXPECT_EQ(lines.front(), "line 49");
    EXPECT_EQ(lines.back(), "line 149");
    // The view is handed each of the 150 lines. The limit checked above is that of the engine's
    // own list.
    EXPECT_EQ(view.eventLines.size(), 150u);
    const std::string file = test::readFile(paths.eventLog);
    // Searching backwards from position 0 can match only at the very start, so this says that the
    // file begins with the header.
    EXPECT_EQ(file.rfind("[QUIBNET]\r\nLOGFILE=STARTED\r\n", 0), 0u);
    EXPECT_THAT(file, HasSubstr(" : line 0\r\n"));
    EXPECT_THAT(file, HasSubstr(" : line 149\r\n"));
}

// ---------------------------------------------------------------------------------------------
// Window commands

TEST_F(MonitorTest, ToggleTopmostFlipsTextAndBand) {
    struct Case {
        int language;
        const char* on;
    };
    for (const Case c : {Case{1, "Always visible"}, Case{0, "Toujours visible"}}) {
        SCOPED_TRACE(c.language);
        answeredBefore();
        set(keys::kMiscLanguage, std::to_string(c.language));
        CMonitor& m = started();
        EXPECT_FALSE(m.alwaysOnTop());
        // The first press goes through the button's command and the second calls the method
        // directly. The two must work on the same state.
        m.OnCommand(ids::kButtonTopmost);
        EXPECT_TRUE(m.alwaysOnTop());
        EXPECT_TRUE(view.topmost);
        EXPECT_EQ(view.texts[ids::kButtonTopmost], c.on);
        m.ToggleTopmost();
        EXPECT_FALSE(m.alwaysOnTop());
        EXPECT_FALSE(view.topmost);
        // The text for the normal state is the same in both languages; only the always-visible
        // text is translated.
        EXPECT_EQ(view.texts[ids::kButtonTopmost], "Normal");
        monitor.reset();
    }
}

TEST_F(MonitorTest, AfterAReloadTheTopmostButtonReadsNormalWhileTheWindowStaysTopmost) {
    answeredBefore();
    CMonitor& m = started();
    m.ToggleTopmost();
    // The load writes the button texts again, and the topmost button always gets "Normal". Neither
    // the engine's flag nor the window changes with it, so the text and the state disagree until
    // the next press.
    m.LoadSettings();
    EXPECT_EQ(view.texts[ids::kButtonTopmost], "Normal");
    EXPECT_TRUE(m.alwaysOnTop());
    EXPECT_TRUE(view.topmost);
    m.ToggleTopmost();  // the next press turns it off
    EXPECT_FALSE(m.alwaysOnTop());
    EXPECT_FALSE(view.topmost);
    EXPECT_EQ(view.texts[ids::kButtonTopmost], "Normal");
}

TEST_F(MonitorTest, WindowCommandsShowOrHideIt) {
    struct Case {
        const char* name;
        // The action under test, given the running engine. Buttons, tray items, keys and window
        // events all come down to either a single hide or a single show of the main window.
        std::function<void(CMonitor&)> act;
        const char* call;
    };
    const Case cases[] = {
        {"minimize button", [](CMonitor& m) { m.OnCommand(ids::kButtonMinimize); }, "hideMainWindow"},
        {"escape", [](CMonitor& m) { m.OnEscape(); }, "hideMainWindow"},
        {"system close or minimize", [](CMonitor& m) { m.OnSystemCloseOrMinimize(); }, "hideMainWindow"},
        {"tray interface item", [](CMonitor& m) { m.OnCommand(ids::kCmdShowMain); }, "showMainWindow"},
        {"tray double click", [](CMonitor& m) { m.OnTrayDoubleClick(); }, "showMainWindow"},
        {"second instance", [](CMonitor& m) { m.OnSecondInstance(); }, "showMainWindow"},
    };
    answeredBefore();
    CMonitor& m = started();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view.calls.clear();
        const std::size_t before = lineCount();
        c.act(m);
        // The call list was emptied just before, so the one name expected here also rules out any
        // other recorded view call, such as a question or a quit.
        EXPECT_THAT(view.calls, ElementsAre(c.call));
        EXPECT_EQ(lineCount(), before);  // the program keeps running: no stop line
    }
    EXPECT_FALSE(m.closedDown());
}

TEST_F(MonitorTest, ACommandNotOursDoesNothing) {
    answeredBefore();
    CMonitor& m = started();
    // With the link up the commands that need it are enabled, so the link state cannot be the
    // reason why the unknown number is ignored.
    m.SetLinkState(true);
    view.calls.clear();
    const std::size_t before = lineCount();
    m.OnCommand(12345);  // no command of ours
    EXPECT_TRUE(view.calls.empty());
    EXPECT_TRUE(view.messages.empty());
    EXPECT_TRUE(view.toolWindows.empty());
    EXPECT_EQ(lineCount(), before);
}

TEST_F(MonitorTest, NetworkToolCommandsOpenTheirWindowsInTheLanguage) {
    answeredBefore();
    CMonitor& m = started();
    m.SetLinkState(true);
    // The connections window has the loaded language from the settings load on.
    EXPECT_EQ(view.netstatLanguage, m.language());
    const std::string lang = std::to_string(m.language());
    for (const int command : {ids::kButtonNetstat, ids::kCmdNetstat, ids::kButtonPing, ids::kCmdPing,
                              ids::kButtonTraceroute, ids::kCmdTraceroute}) {
        // Each tool is reached once by its button and once by its tray item, so each entry is
        // expected twice in a row.
        m.OnCommand(command);
    }
    EXPECT_THAT(view.toolWindows, ElementsAre("showNetstat", "showNetstat", "ping " + lang, "ping " + lang,
                                              "trace " + lang, "trace " + lang));
    // Shown and enabled in the tray while the link is up.
    for (const int command : {ids::kCmdNetstat, ids::kCmdPing, ids::kCmdTraceroute}) {
        ASSERT_NE(view.trayItem(command), nullptr);
        EXPECT_TRUE(view.trayItem(command)->enabled) << command;
    }
}

// The button and the tray command each open one more statistics dialog, in the language of the
// moment, with the app folder, the launcher for the viewer and the clock of the exports; the link
// state does not matter.
TEST_F(MonitorTest, StatisticsOpensADialogEachTime) {
    answeredBefore();
    set(keys::kMiscLanguage, "0");
    CMonitor& m = started();
    EXPECT_TRUE(view.isEnabled(ids::kButtonStatistics));
    ASSERT_NE(view.trayItem(ids::kCmdStatistics), nullptr);
    EXPECT_TRUE(view.trayItem(ids::kCmdStatistics)->enabled);
    m.OnCommand(ids::kButtonStatistics);
    // The link changes between the two openings, so one dialog is opened while disconnected and
    // one while connected.
    m.SetLinkState(true);
    m.OnCommand(ids::kCmdStatistics);
    ASSERT_EQ(view.statisticsOpened.size(), 2u);
    for (const StatsDialogSetup& setup : view.statisticsOpened) {
        EXPECT_EQ(setup.language, 0);
        EXPECT_EQ(setup.paths.appDir, paths.appDir);
        // Compares addresses: the dialog must be given the very launcher and clock the engine
        // works with, not objects of its own.
        EXPECT_EQ(setup.launcher, &launcher);
        EXPECT_EQ(setup.clock, &clock);
    }
    EXPECT_TRUE(view.trayItem(ids::kCmdStatistics)->enabled);
}

TEST_F(MonitorTest, CopyAddressLogsTheOutcome) {
    answeredBefore();
    CMonitor& m = started();
    m.OnCommand(ids::kCmdCopyIp);
    // No address yet: the clipboard receives an empty text and the copy counts as done.
    EXPECT_THAT(view.clipboard, ElementsAre(""));
    EXPECT_EQ(texts().back(), "Your IP address has been successfully copied to the clipboard");
    // The address is still empty, so the changed message can only come from the clipboard refusing
    // the copy.
    view.clipboardWorks = false;
    m.OnCommand(ids::kCmdCopyIp);
    EXPECT_EQ(texts().back(), "Failed to copy your IP address to the clipboard");
}

// ---------------------------------------------------------------------------------------------
// End of a run

TEST_F(MonitorTest, EveryCloseDownCallerReleasesOnceAndClearsTheSchedules) {
    struct Case {
        const char* name;
        std::function<void(CMonitor&)> act;
        std::vector<std::string> stopLines;  // each after the hour's save
        std::vector<int> quitCodes;
    };
    const Case cases[] = {
        {"exit confirmed",
         [this](CMonitor& m) {
             // Set just before the command, because the view is replaced in each round and the
             // answer is meant for the exit question alone. The questions of the start-up were
             // already answered in the settings file.
             view.yesNoAnswers = {true};
             m.OnCommand(ids::kButtonExit);
         },
         {"Statistics saved", "Quibnet stop"},
         {0}},
        {"tray exit confirmed",
         [this](CMonitor& m) {
             view.yesNoAnswers = {true};
             m.OnCommand(ids::kCmdExit);
         },
         {"Statistics saved", "Quibnet stop"},
         {0}},
        {"session end", [](CMonitor& m) { m.OnSessionEnd(); }, {"Statistics saved", "System stop"}, {0}},
        {"window destroyed", [](CMonitor& m) { m.OnWindowDestroyed(); }, {"Statistics saved", "Quibnet stop"}, {}},
        {"scheduled reboot, then the window goes",
         [](CMonitor& m) {
             // Closing down without release saves and writes its stop line but leaves the hooks
             // for later. The destroyed window then does the release, with a second pair of lines.
             m.CloseDown(true, false);
             m.OnWindowDestroyed();
         },
         {"Statistics saved", "System stop", "Statistics saved", "Quibnet stop"},
         {}},
        {"twice with release",
         [](CMonitor& m) {
             // Both calls ask for the release, and both write their lines, but the hooks must not
             // run a second time.
             m.CloseDown(false, true);
             m.CloseDown(true, true);
         },
         {"Statistics saved", "Quibnet stop", "Statistics saved", "System stop"},
         {}},
    };
    const keys::Key* scheduling[] = {&keys::kMiscAction, &keys::kMiscActionTime, &keys::kMiscDecoTime,
                                     &keys::kMiscOffNetwork, &keys::kMiscOffReason};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The check of the log file at the end of the round must not be satisfied by a stop line
        // that an earlier round wrote.
        std::filesystem::remove(paths.eventLog);
        view = FakeMonitorView{};
        answeredBefore();
        // The five scheduling keys start at "2", so finding "0" afterwards shows that the
        // close-down wrote them and that they were not simply unset.
        for (const keys::Key* key : scheduling) {
            set(*key, "2");
        }
        CMonitor& m = started();
        int releases = 0;
        m.addReleaseHook([&releases] { ++releases; });

        const std::size_t before = lineCount();
        c.act(m);
        // After a finished close-down this must add no line, no quit request and no second
        // release. The line, quit and hook counts below are taken after it for that reason.
        m.OnWindowDestroyed();  // the window always goes in the end; the close-down never repeats

        EXPECT_EQ(releases, 1);
        EXPECT_TRUE(m.closedDown());
        EXPECT_THAT(texts(before), ElementsAreArray(c.stopLines));
        // A quit with code 0 is requested by the confirmed exit and by the end of the session.
        // When the window is already being destroyed, or CloseDown is called directly, no quit
        // request is expected.
        EXPECT_EQ(view.quitCodes, c.quitCodes);
        EXPECT_EQ(view.trayRemoveCount, 1);
        for (const keys::Key* key : scheduling) {
            EXPECT_EQ(get(*key), "0") << key->name;
        }
        EXPECT_THAT(test::readFile(paths.eventLog), HasSubstr(" : " + c.stopLines.back() + "\r\n"));
        monitor.reset();
    }
}

// The session manager's commit request comes before a log-out that may still be cancelled: the
// close-down's writes are made, and the program goes on whole until the session really ends.
TEST_F(MonitorTest, ASessionCommitSavesWhatTheCloseDownWritesAndEndsNothing) {
    answeredBefore();
    const keys::Key* scheduling[] = {&keys::kMiscAction, &keys::kMiscActionTime, &keys::kMiscDecoTime,
                                     &keys::kMiscOffNetwork, &keys::kMiscOffReason};
    for (const keys::Key* key : scheduling) {
        set(*key, "2");
    }
    CMonitor& m = started();
    int releases = 0;
    m.addReleaseHook([&releases] { ++releases; });
    const std::size_t before = lineCount();

    m.OnSessionCommit();
    // A commit saves the hour but writes no stop line, because the run has not ended.
    EXPECT_THAT(texts(before), ElementsAre("Statistics saved"));
    for (const keys::Key* key : scheduling) {
        EXPECT_EQ(get(*key), "0") << key->name;
    }
    // The hooks, the closed-down state, the quit request and the tray icon are the parts of an end
    // that cannot be taken back, so none of them may happen at a commit.
    EXPECT_EQ(releases, 0);
    EXPECT_FALSE(m.closedDown());
    EXPECT_TRUE(view.quitCodes.empty());
    EXPECT_TRUE(view.trayShown);
    EXPECT_EQ(view.trayRemoveCount, 0);

    // The log-out was cancelled; at the next one the session really ends.
    m.OnSessionCommit();
    m.CloseDown(true, true);
    EXPECT_EQ(releases, 1);
    EXPECT_EQ(texts().back(), "System stop");
}

TEST_F(MonitorTest, ExitDeclinedKeepsRunning) {
    answeredBefore();
    set(keys::kMiscDecoTime, "5");
    set(keys::kMiscLanguage, "0");
    CMonitor& m = started();
    int releases = 0;
    m.addReleaseHook([&releases] { ++releases; });
    view.yesNoAnswers = {false};
    m.ConfirmExit();
    // One question only, in the loaded language. The two start-up questions do not show up here
    // because they were answered beforehand.
    EXPECT_THAT(view.questions, ElementsAre("Etes-vous sûr de vouloir quitter Quibnet?"));
    EXPECT_EQ(releases, 0);
    EXPECT_FALSE(m.closedDown());
    EXPECT_TRUE(view.quitCodes.empty());
    EXPECT_TRUE(view.trayShown);
    EXPECT_EQ(get(keys::kMiscDecoTime), "5");
}

TEST_F(MonitorTest, ReleaseHooksRunInTheOrderAdded) {
    CMonitor& m = make();
    std::vector<int> order;
    m.addReleaseHook([&order] { order.push_back(1); });
    m.addReleaseHook([&order] { order.push_back(2); });
    // A close-down without release must leave the hooks waiting. The second call shows that they
    // still run after it, first added first.
    m.CloseDown(false, false);
    EXPECT_TRUE(order.empty());
    m.CloseDown(false, true);
    EXPECT_THAT(order, ElementsAre(1, 2));
}

}  // namespace
}  // namespace quibnet
