// The deadlines of the stats timer and the scheduled action, with the fake clock and timers:
// when each fires, that it fires once, what it asks of the system and the close-down after it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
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
#include "fakes/FakeSessionManager.h"
#include "fakes/FakeSystemInfo.h"
#include "fakes/FakeTimerHost.h"
#include "fakes/SyncMainThread.h"
#include "fakes/TestSupport.h"

namespace quibnet {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

constexpr std::int64_t kStatsMs = 15'000;
constexpr const char* kAbsent = "<absent>";

class MonitorScheduleTest : public ::testing::Test {
protected:
    MonitorScheduleTest() : paths(appPathsFor(dir.path(), dir.path())), timers(clock) {
        set(keys::kMiscCheckUpdates, "0");
        set(keys::kMiscCheckUsers, "0");
        clock.setLocal(2026, 12, 22, 10, 0, 0);
    }

    CMonitor& started() {
        monitor.reset();  // one engine at a time: it owns the timer handler
        MonitorDeps deps{clock, mainThread, timers, view, system, launcher, paths, nullptr};
        deps.netInfo = &netInfo;
        deps.session = &session;
        deps.loadSupportLibrary = [this](const std::filesystem::path& programDir) {
            loadedFrom = programDir;
            if (!withShutDown) {
                return SupportLibrary();
            }
            SupportFunctions functions;
            functions.mySystemShutDown = [this](int powerOff) {
                shutDowns.push_back(powerOff);
                if (onRequest) {
                    onRequest();
                }
                return shutDownAnswer;
            };
            return SupportLibrary(std::move(functions));
        };
        monitor = std::make_unique<CMonitor>(std::move(deps));
        monitor->InitMainWindow();
        return *monitor;
    }

    void set(const keys::Key& key, const std::string& value) { keys::write(paths.settingsIni, key, value); }
    std::string get(const keys::Key& key) const {
        return profile::readString(paths.settingsIni, key.section, key.name, kAbsent);
    }
    std::vector<std::string> texts(std::size_t from = 0) const { return test::eventTexts(monitor->eventLog(), from); }
    std::size_t lineCount() const { return monitor->eventLog().lines().size(); }
    // Moves the fake time to the given local time of the test's day, firing the ticks on the way.
    void runUntil(int hour, int minute, int second) {
        const std::time_t target =
            clock.nowSeconds() + (hour * 3600 + minute * 60 + second) -
            (clock.localNow().hour * 3600 + clock.localNow().minute * 60 + clock.localNow().second);
        timers.advance((target - clock.nowSeconds()) * 1000);
        settle();
    }
    // What the engine handed to its workers (the system's requests) ends and reports back.
    void settle() {
        EXPECT_TRUE(mainThread.settle([this] { return monitor && monitor->backgroundWorkRunning() > 0; }));
    }
    std::string english(StringId id) const { return tr(id, kLanguageEnglish); }

    test::TempDir dir;
    AppPaths paths;
    test::FakeClock clock;
    test::FakeTimerHost timers;
    test::SyncMainThread mainThread;
    test::FakeMonitorView view;
    test::FakeSystemInfo system;
    test::FakeLauncher launcher;
    test::FakeNetInfo netInfo;
    test::FakeSessionManager session;
    bool withShutDown = true;
    int shutDownAnswer = 1;
    std::vector<int> shutDowns;
    std::function<void()> onRequest;
    std::optional<std::filesystem::path> loadedFrom;
    std::unique_ptr<CMonitor> monitor;
};

TEST_F(MonitorScheduleTest, TheSupportLibraryIsLoadedAtStartFromTheProgramFolderAndReleasedOnce) {
    CMonitor& m = started();
    ASSERT_TRUE(loadedFrom.has_value());
    EXPECT_EQ(*loadedFrom, paths.programDir);
    EXPECT_TRUE(static_cast<bool>(m.supportFunctions().mySystemShutDown));
    m.CloseDown(true, false);
    EXPECT_TRUE(static_cast<bool>(m.supportFunctions().mySystemShutDown)) << "kept without release";
    m.CloseDown(false, true);
    EXPECT_FALSE(static_cast<bool>(m.supportFunctions().mySystemShutDown));
}

TEST_F(MonitorScheduleTest, DisconnectionDueOneMinuteAfterTheSaveFiresAtTheFirstStatsTickAfterItOnce) {
    // The Misc page saved DECOTIME 1 at 10:00:00; the stats timer's phase decides the tick.
    struct Case {
        int startSecond;    // start-up at 09:59:SS (the stats timer's phase)
        int firesAtSecond;  // the tick that clears the schedule, after 10:01:00
    };
    const Case cases[] = {
        {0, 15},  // ticks on 10:01:00 exactly: not later than the deadline, so the next one
        {52, 7},  // ticks at 10:00:52 and 10:01:07
        {59, 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.startSecond);
        clock.setLocal(2026, 12, 22, 9, 59, c.startSecond);
        set(keys::kMiscDecoTime, "0");
        CMonitor& m = started();
        runUntil(10, 0, 0);
        set(keys::kMiscDecoTime, "1");
        ASSERT_TRUE(m.messages().reloadConfig());
        ASSERT_EQ(m.decoDeadline(), clock.nowSeconds() + 60);

        runUntil(10, 1, c.firesAtSecond - 1);
        EXPECT_EQ(get(keys::kMiscDecoTime), "1");
        EXPECT_NE(m.decoDeadline(), 0);
        runUntil(10, 1, c.firesAtSecond);
        EXPECT_EQ(get(keys::kMiscDecoTime), "0");
        EXPECT_EQ(m.decoDeadline(), 0);

        // Once: a later write of the key by hand is not picked up without a reload.
        set(keys::kMiscDecoTime, "1");
        runUntil(10, 30, 0);
        EXPECT_EQ(get(keys::kMiscDecoTime), "1");
        EXPECT_EQ(m.decoDeadline(), 0);
        EXPECT_THAT(shutDowns, IsEmpty());
        EXPECT_EQ(session.requests, 0);
        EXPECT_FALSE(m.closedDown());
        monitor.reset();
    }
}

TEST_F(MonitorScheduleTest, TheDueActionIsLoggedRequestedOnceAndFollowedByTheCloseDown) {
    struct Case {
        const char* action;
        std::vector<std::string> lines;  // from the action's own line on
        std::vector<int> shutDowns;
        int logOffs;
        bool released;
    };
    // The close-down saves the hour before its stop line.
    const std::string saved = english(str::kStatisticsSaved);
    const std::string stop = english(str::kSystemStop);
    const Case cases[] = {
        // The single instance and the libraries go only when the program really ends.
        {"0", {english(str::kLogoff), saved, stop}, {}, 1, false},
        {"1", {english(str::kReboot), saved, stop}, {0}, 0, false},
        {"2", {english(str::kPowerOff), saved, stop}, {1}, 0, false},
        {"7", {"", saved, stop}, {}, 0, false},  // an unknown kind: an empty line and no request
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        shutDowns.clear();
        session.requests = 0;
        view = test::FakeMonitorView{};
        clock.setLocal(2026, 12, 22, 10, 0, 0);
        set(keys::kMiscAction, c.action);
        set(keys::kMiscActionTime, "5");
        set(keys::kMiscOffNetwork, "1");  // only the close-down clears this one
        // What the files say when the system is asked: the action's keys are cleared already,
        // the close-down has not run yet.
        std::vector<std::string> atRequest;
        bool requestedOnTheEngineThread = false;
        onRequest = [&] {
            atRequest = {get(keys::kMiscAction), get(keys::kMiscActionTime), get(keys::kMiscOffNetwork)};
            // logind may take seconds to answer: the engine thread must not wait for it.
            requestedOnTheEngineThread = mainThread.onEngineContext();
        };
        session.onRequest = onRequest;
        CMonitor& m = started();
        ASSERT_EQ(m.actionDeadline(), clock.nowSeconds() + 300);

        runUntil(10, 5, 0);  // a tick on the deadline itself is not later than it
        EXPECT_THAT(shutDowns, IsEmpty());
        EXPECT_EQ(session.requests, 0);
        const std::size_t from = lineCount();
        runUntil(10, 5, 15);

        EXPECT_THAT(texts(from), ElementsAreArray(c.lines));
        EXPECT_EQ(shutDowns, c.shutDowns);
        EXPECT_EQ(session.requests, c.logOffs);
        if (!c.shutDowns.empty() || c.logOffs != 0) {
            EXPECT_THAT(atRequest, ElementsAre("0", "0", "1"));
            EXPECT_FALSE(requestedOnTheEngineThread);
        }
        EXPECT_EQ(m.actionDeadline(), 0);
        for (const keys::Key* key :
             {&keys::kMiscAction, &keys::kMiscActionTime, &keys::kMiscDecoTime, &keys::kMiscOffNetwork}) {
            EXPECT_EQ(get(*key), "0") << key->name;
        }
        EXPECT_EQ(view.trayRemoveCount, 1);
        EXPECT_EQ(m.closedDown(), c.released);
        EXPECT_THAT(view.quitCodes, IsEmpty()) << "the system ends the program, not the action";

        const std::size_t after = lineCount();
        runUntil(10, 58, 0);  // before the hourly save's line
        EXPECT_EQ(lineCount(), after) << "fires once";
        EXPECT_EQ(shutDowns.size(), c.shutDowns.size());
        monitor.reset();
    }
}

TEST_F(MonitorScheduleTest, ARefusedRequestStillClosesDown) {
    struct Case {
        const char* action;
        bool library;
        std::vector<std::string> lines;
        bool released;
    };
    // The close-down saves the hour before its stop line.
    const std::string saved = english(str::kStatisticsSaved);
    const std::string stop = english(str::kSystemStop);
    const Case cases[] = {
        // logind said no: the answer is not looked at.
        {"2", true, {english(str::kPowerOff), saved, stop}, false},
        // No support library: nothing is requested.
        {"1", false, {english(str::kReboot), saved, stop}, false},
        // A refused log-off names the system's error number, and the program goes on whole: it
        // keeps its single instance, so a second start finds it.
        {"0", true, {english(str::kLogoff), "Error 13", saved, stop}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        withShutDown = c.library;
        shutDownAnswer = 0;
        session.refusal = Error{"Permission denied", 13};
        view = test::FakeMonitorView{};
        clock.setLocal(2026, 12, 22, 10, 0, 0);
        set(keys::kMiscAction, c.action);
        set(keys::kMiscActionTime, "1");
        CMonitor& m = started();
        int instanceReleases = 0;
        m.addReleaseHook([&instanceReleases] { ++instanceReleases; });
        const std::size_t from = lineCount();
        runUntil(10, 1, 15);
        EXPECT_THAT(texts(from), ElementsAreArray(c.lines));
        EXPECT_EQ(view.trayRemoveCount, 1);
        EXPECT_EQ(m.closedDown(), c.released);
        EXPECT_EQ(instanceReleases, 0);
        m.OnWindowDestroyed();  // the real end of the program
        EXPECT_EQ(instanceReleases, 1);
        monitor.reset();
    }
}

TEST_F(MonitorScheduleTest, ADeadlinePassingWhileTheLinkIsDownStillFires) {
    set(keys::kMiscAction, "2");
    set(keys::kMiscActionTime, "2");
    CMonitor& m = started();
    m.OnLinkUp();
    timers.advance(30'000);
    m.OnLinkDown();
    ASSERT_FALSE(timers.running(ids::kTimerPerfs));
    ASSERT_TRUE(timers.running(ids::kTimerStats));
    runUntil(10, 2, 0);
    EXPECT_THAT(shutDowns, IsEmpty());
    timers.advance(kStatsMs);
    settle();
    EXPECT_THAT(shutDowns, ElementsAre(1));
}

TEST_F(MonitorScheduleTest, BothDeadlinesDueAtOneTickRunDisconnectionFirst) {
    set(keys::kMiscDecoTime, "1");
    set(keys::kMiscAction, "1");
    set(keys::kMiscActionTime, "1");
    std::string decoAtRequest;
    onRequest = [&] { decoAtRequest = get(keys::kMiscDecoTime); };
    CMonitor& m = started();
    runUntil(10, 1, 15);
    EXPECT_EQ(decoAtRequest, "0") << "the disconnection's key was cleared before the action ran";
    EXPECT_EQ(m.decoDeadline(), 0);
    EXPECT_THAT(shutDowns, ElementsAre(0));
}

}  // namespace
}  // namespace quibnet
