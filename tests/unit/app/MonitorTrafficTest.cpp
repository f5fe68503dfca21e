// The engine's traffic accounting against fakes: the ticks of the perfs timer on both sampling
// paths and what they show, the low-traffic rule, the hour's save at the stop and at minute 59,
// its load at start, the reset command and the curve window's commands and settings. Time moves
// only through the fake clock and timers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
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
#include "fakes/FakeDialer.h"
#include "fakes/FakeHttp.h"
#include "fakes/FakeInterfaceCounters.h"
#include "fakes/FakeLauncher.h"
#include "fakes/FakeMonitorView.h"
#include "fakes/FakeNetInfo.h"
#include "fakes/FakeRouteTable.h"
#include "fakes/FakeSystemInfo.h"
#include "fakes/FakeTimerHost.h"
#include "fakes/SyncMainThread.h"
#include "fakes/TestSupport.h"

namespace quibnet {
namespace {

using test::FakeDialer;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

constexpr const char* kAbsent = "<absent>";
constexpr unsigned kNic = 7;
constexpr std::int64_t kSecondMs = 1000;

class MonitorTrafficTest : public ::testing::Test {
protected:
    MonitorTrafficTest() : paths(appPathsFor(dir.path(), dir.path())), timers(clock) {
        set(keys::kMiscCheckUpdates, "0");
        set(keys::kMiscCheckUsers, "0");
        clock.setLocal(2026, 12, 22, 14, 20, 0);
        netInfo.addresses = {"192.168.0.2", "82.1.2.3"};
        // The supervisor goes through one cycle (it finds the link up) and is then held at the
        // start of the next, so that only the test thread moves the fake clock from then on.
        dialer.setCallHook([this](const FakeDialer::Call& call) {
            if (call.method != "activeConnections") {
                return;
            }
            std::unique_lock lock(holdMutex);
            ++cycles;
            holdChanged.notify_all();
            holdChanged.wait(lock, [this] { return cycles < 2 || released; });
        });
    }
    ~MonitorTrafficTest() override {
        releaseSupervisor();
        monitor.reset();
    }

    void releaseSupervisor() {
        std::lock_guard lock(holdMutex);
        released = true;
        holdChanged.notify_all();
    }

    CMonitor& started(bool withSupervisor = false) {
        releaseSupervisor();
        monitor.reset();  // one engine at a time: it owns the timer handler
        {
            std::lock_guard lock(holdMutex);
            cycles = 0;
            released = false;
        }
        MonitorDeps deps{clock, mainThread, timers, view, system, launcher, paths, nullptr};
        deps.netInfo = &netInfo;
        deps.dialer = &dialer;
        deps.http = withSupervisor ? &http : nullptr;
        deps.interfaceCounters = &counters;
        deps.routes = routes;
        deps.loadSupportLibrary = [this](const std::filesystem::path&) {
            SupportFunctions functions;
            functions.mySystemShutDown = [this](int powerOff) {
                shutDowns.push_back(powerOff);
                return 0;  // refused: the program runs on
            };
            return SupportLibrary(std::move(functions));
        };
        monitor = std::make_unique<CMonitor>(std::move(deps));
        monitor->InitMainWindow();
        return *monitor;
    }

    // Router/LAN mode as its supervisor reports it (here the test, without a supervisor).
    CMonitor& startedOnTheLan() {
        set(keys::kNetworkRouterLan, "1");
        set(keys::kNetworkNicIndex, std::to_string(kNic));
        CMonitor& m = started();
        EXPECT_TRUE(m.messages().lanMode());
        return m;
    }

    // Dial-up: the supervisor's first cycle finds the entry's connection up. Ends on the link's
    // first tick, which takes the baselines.
    CMonitor& startedWithTheLinkUp(const LinkStatistics& statistics) {
        set(keys::kRasSelected, "Home");
        set(keys::kRasLogin, "bob");
        set(keys::kRasPassword, "s3cret");
        conn = dialer.addConnection("Home");
        dialer.setStatistics(conn, statistics);
        CMonitor& m = started(true);
        timers.advance(ids::kStartupExtraMs);  // CHECKRAS 0: the supervisor starts
        {
            std::unique_lock lock(holdMutex);
            EXPECT_TRUE(holdChanged.wait_for(lock, std::chrono::seconds(10), [this] { return cycles >= 2; }));
        }
        EXPECT_TRUE(m.connected());
        timers.advance(0);  // the supervisor's wait moved the clock onto the first tick
        return m;
    }

    // The seconds go by; what the engine handed to its workers meanwhile (the power-off request)
    // ends and reports back before the test looks.
    void tick(int seconds = 1) {
        timers.advance(seconds * kSecondMs);
        EXPECT_TRUE(mainThread.settle([this] { return monitor && monitor->backgroundWorkRunning() > 0; }));
    }

    void set(const keys::Key& key, const std::string& value) { keys::write(paths.settingsIni, key, value); }
    std::string get(const keys::Key& key) const {
        return profile::readString(paths.settingsIni, key.section, key.name, kAbsent);
    }
    std::string dayKey(const std::string& day, const std::string& key) const {
        return profile::readString(paths.appDir / "LOGFILES" / (day + ".LOG"), "LOG", key, kAbsent);
    }
    std::vector<std::string> texts(std::size_t from = 0) const { return test::eventTexts(monitor->eventLog(), from); }
    std::size_t lineCount() const { return monitor->eventLog().lines().size(); }
    std::string zone(int id) { return view.texts[id]; }
    int second() const { return clock.localNow().second; }

    test::TempDir dir;
    AppPaths paths;
    test::FakeClock clock;
    test::FakeTimerHost timers;
    test::SyncMainThread mainThread;
    test::FakeMonitorView view;
    test::FakeSystemInfo system;
    test::FakeLauncher launcher;
    test::FakeNetInfo netInfo;
    test::FakeInterfaceCounters counters;
    const RouteTable* routes = nullptr;  // NICINDEX as it is unless a test gives a table
    FakeDialer dialer;
    test::FakeHttp http;
    ConnHandle conn = 0;
    std::vector<int> shutDowns;
    std::mutex holdMutex;
    std::condition_variable holdChanged;
    int cycles = 0;
    bool released = false;
    std::unique_ptr<CMonitor> monitor;
};

// ---------------------------------------------------------------------------------------------
// The ticks of the perfs timer

TEST_F(MonitorTrafficTest, RouterLanTicksFillTheSystemAndTrafficLinesTheGaugesAndTheRings) {
    counters.next = ByteCounters{1'000'000, 500'000};
    CMonitor& m = startedOnTheLan();
    ASSERT_EQ(m.samplingPath(), SamplingPath::RouterLan);
    const std::string tooltip = view.trayTooltip;
    // 3 d 4 h 5 m 6 s since the system started, at the first tick.
    clock.setSinceBootMs((((3 * 24 + 4) * 60 + 5) * 60 + 6) * kSecondMs - kSecondMs);

    tick();  // the first tick takes the baselines and counts 0
    EXPECT_EQ(zone(ids::kZoneSystem), "The system's been running for 3 d 4 h 5 m 6 s");
    EXPECT_EQ(zone(ids::kZoneDownload), "0 bytes received/s (max = 0 bytes/s) (0 kilobytes received)");
    EXPECT_EQ(zone(ids::kZoneUpload), "0 bytes sent/s (max = 0 bytes/s) (0 kilobytes sent)");
    EXPECT_EQ(view.gaugeDraws, 1);

    counters.next = ByteCounters{1'002'048, 501'024};
    tick();
    EXPECT_EQ(zone(ids::kZoneDownload), "2048 bytes received/s (max = 2048 bytes/s) (2 kilobytes received)");
    EXPECT_EQ(zone(ids::kZoneUpload), "1024 bytes sent/s (max = 1024 bytes/s) (1 kilobytes sent)");
    EXPECT_EQ(view.gaugeDraws, 2);
    EXPECT_EQ(view.rings.recv[static_cast<std::size_t>(second())], 2048u);
    EXPECT_EQ(view.rings.sent[static_cast<std::size_t>(second())], 1024u);
    EXPECT_EQ(view.lastRecvPerSec, 2048u);
    EXPECT_EQ(m.trafficFigures().recvPerSec, 2048u);

    // A failed read counts as counters of 0, below the baselines: nothing is counted, the
    // baselines start again and the rings get the last figures.
    counters.next.reset();
    tick();
    EXPECT_EQ(view.gaugeDraws, 2);
    EXPECT_EQ(zone(ids::kZoneDownload), "2048 bytes received/s (max = 2048 bytes/s) (2 kilobytes received)");
    EXPECT_EQ(view.rings.recv[static_cast<std::size_t>(second())], 2048u);
    EXPECT_EQ(m.trafficFigures().recvBase, 0u);
    EXPECT_THAT(counters.indexesRead, ::testing::Each(kNic));
    // This path has no connection line and leaves the tooltip alone.
    EXPECT_EQ(view.texts.count(ids::kZoneConnection), 0u);
    EXPECT_EQ(view.trayTooltip, tooltip);

    // The link going down clears the baselines and the rates; the maxima and the totals stay.
    counters.next = ByteCounters{3'000'000, 900'000};
    tick();
    ASSERT_NE(m.trafficFigures().recvBase, 0u);
    EXPECT_TRUE(m.messages().linkDown());
    EXPECT_EQ(m.trafficFigures().recvBase, 0u);
    EXPECT_EQ(m.trafficFigures().recvPerSec, 0u);
    EXPECT_EQ(m.trafficFigures().recvMaxPerSec, 2048u);
    const int ringsBefore = view.ringUpdates;
    tick(3);
    EXPECT_EQ(view.ringUpdates, ringsBefore) << "no tick while the link is down";
}

TEST_F(MonitorTrafficTest, DialUpTicksShowTheConnectionLineWithItsCountdownAndTheTooltipWithout) {
    set(keys::kMiscDecoTime, "10");
    set(keys::kMiscActionTime, "20");
    set(keys::kMiscAction, "1");
    LinkStatistics s;
    s.bytesReceived = 10'000;
    s.bytesSent = 5'000;
    s.connectDurationMs = ((1 * 60 + 2) * 60 + 3) * kSecondMs;
    CMonitor& m = startedWithTheLinkUp(s);
    ASSERT_EQ(m.currentAddress(), "82.1.2.3");

    const auto left = [&](std::time_t deadline) { return std::to_string(deadline - clock.nowSeconds()); };
    EXPECT_EQ(zone(ids::kZoneConnection),
              "Connection has been up for 0 d 1 h 2 m 3 s (Disconnection in " + left(m.decoDeadline()) + " s)");
    EXPECT_EQ(view.trayTooltip, "Connection has been up for 0 d 1 h 2 m 3 s (82.1.2.3)");
    EXPECT_THAT(zone(ids::kZoneSystem), HasSubstr(" (Reboot in " + left(m.actionDeadline()) + " s)"));
    EXPECT_EQ(zone(ids::kZoneDownload), "0 bytes received/s (max = 0 bytes/s) (0 kilobytes received)");

    s.bytesReceived += 3072;
    s.bytesSent += 1024;
    s.connectDurationMs += kSecondMs;
    dialer.setStatistics(conn, s);
    tick();
    EXPECT_EQ(zone(ids::kZoneDownload), "3072 bytes received/s (max = 3072 bytes/s) (3 kilobytes received)");
    EXPECT_EQ(zone(ids::kZoneUpload), "1024 bytes sent/s (max = 1024 bytes/s) (1 kilobytes sent)");
    EXPECT_EQ(view.trayTooltip, "Connection has been up for 0 d 1 h 2 m 4 s (82.1.2.3)");
    EXPECT_GE(dialer.count("statistics"), 2u);
}

TEST_F(MonitorTrafficTest, WithoutAWindowTheTicksCountAndWatchButShowNothing) {
    view.windowed = false;  // the console
    set(keys::kMiscOffNetwork, "1");
    set(keys::kMiscOffReason, "1");
    counters.next = ByteCounters{1'000'000, 500'000};
    CMonitor& m = startedOnTheLan();
    tick();
    counters.next = ByteCounters{1'003'072, 500'000};
    tick();
    EXPECT_EQ(m.trafficFigures().recvPerSec, 3072u);
    EXPECT_EQ(m.trafficFigures().hour.recvKB, 3u);
    EXPECT_THAT(shutDowns, ElementsAre(1)) << "the quiet upload still powers off";
    for (const int zoneId : {ids::kZoneSystem, ids::kZoneConnection, ids::kZoneDownload, ids::kZoneUpload}) {
        EXPECT_EQ(view.texts.count(zoneId), 0u) << zoneId;
    }
    EXPECT_EQ(view.gaugeDraws, 0);
    EXPECT_EQ(view.ringUpdates, 0);
}

// ---------------------------------------------------------------------------------------------
// The low-traffic rule

TEST_F(MonitorTrafficTest, TheLowTrafficRuleFiresOncePerArmingEvenWhenThePowerOffIsRefused) {
    set(keys::kMiscOffNetwork, "1");
    set(keys::kMiscOffReason, "0");
    counters.next = ByteCounters{1'000'000, 500'000};
    CMonitor& m = startedOnTheLan();
    const std::size_t from = lineCount();

    tick();  // a quiet minute: the rings hold nothing yet
    EXPECT_THAT(zone(ids::kZoneSystem), HasSubstr(tr(str::kOffNetworkEnabled, kLanguageEnglish)));
    EXPECT_THAT(texts(from),
                ElementsAre("0 bytes download / 0 bytes upload", tr(str::kPowerOff, kLanguageEnglish),
                            tr(str::kStatisticsSaved, kLanguageEnglish), tr(str::kSystemStop, kLanguageEnglish)));
    EXPECT_THAT(shutDowns, ElementsAre(1));
    EXPECT_EQ(m.actionKind(), 2);
    EXPECT_EQ(get(keys::kMiscOffNetwork), "0");

    // Refused: the program runs on, quiet, and is not asked again every second.
    tick(30);
    EXPECT_THAT(shutDowns, ElementsAre(1));
    EXPECT_THAT(zone(ids::kZoneSystem), Not(HasSubstr("OffNetwork")));

    // Armed again by the next load of the settings.
    set(keys::kMiscOffNetwork, "1");
    EXPECT_TRUE(m.messages().reloadConfig());
    tick();
    EXPECT_THAT(shutDowns, ElementsAre(1, 1));
}

TEST_F(MonitorTrafficTest, TheLowTrafficRuleWatchesTheDirectionsOfOffReason) {
    std::uint64_t received = 1'000'000;
    counters.next = ByteCounters{received, 500'000};
    CMonitor& m = startedOnTheLan();
    // A minute of 10 kB a second down and nothing up, then the rule is armed.
    const auto busySeconds = [&](int n) {
        for (int i = 0; i < n; ++i) {
            counters.next = ByteCounters{received += 10'000, 500'000};
            tick();
        }
    };
    busySeconds(60);
    set(keys::kMiscOffNetwork, "1");
    set(keys::kMiscOffReason, "3");  // both quiet: only the upload is
    EXPECT_TRUE(m.messages().reloadConfig());
    busySeconds(30);
    EXPECT_THAT(shutDowns, IsEmpty());
    EXPECT_THAT(zone(ids::kZoneSystem), HasSubstr("OffNetwork"));

    set(keys::kMiscOffReason, "2");  // either quiet
    EXPECT_TRUE(m.messages().reloadConfig());
    busySeconds(1);
    EXPECT_THAT(shutDowns, ElementsAre(1));
}

// ---------------------------------------------------------------------------------------------
// The hour's totals on disk

TEST_F(MonitorTrafficTest, TheStopSavesTheRunningHourAndTheNextStartGoesOnFromIt) {
    counters.next = ByteCounters{1'000'000, 500'000};
    CMonitor& m = startedOnTheLan();
    tick();
    counters.next = ByteCounters{1'020'480, 510'240};  // 20 kB down, 10 kB up in one second
    tick();
    view.yesNoAnswers = {true};
    const std::size_t from = lineCount();
    m.ConfirmExit();
    EXPECT_THAT(texts(from), ElementsAre("Statistics saved", "Quibnet stop"));
    EXPECT_EQ(dayKey("20261222", "D14"), "20");
    EXPECT_EQ(dayKey("20261222", "U14"), "10");

    // Started again within the hour: the totals go on from what the stop wrote.
    clock.setLocal(2026, 12, 22, 14, 40, 0);
    view = test::FakeMonitorView{};
    counters.next = ByteCounters{2'000'000, 600'000};
    startedOnTheLan();
    tick();
    EXPECT_EQ(zone(ids::kZoneDownload), "0 bytes received/s (max = 0 bytes/s) (20 kilobytes received)");
    EXPECT_EQ(zone(ids::kZoneUpload), "0 bytes sent/s (max = 0 bytes/s) (10 kilobytes sent)");
}

TEST_F(MonitorTrafficTest, TheStatsTimerSavesTheHourAtMinute59ThenTheTotalsStartAgain) {
    const std::string sound = (dir.path() / "saved.wav").string();
    test::writeFile(sound, "RIFF");
    set(keys::kSoundsSaveStats, sound);
    clock.setLocal(2026, 12, 22, 14, 58, 30);
    counters.next = ByteCounters{1'000'000, 500'000};
    startedOnTheLan();
    tick();
    counters.next = ByteCounters{1'004'096, 502'048};
    tick();
    const std::size_t from = lineCount();

    tick(45);  // the stats ticks at 14:58:47 and at 14:59:02, which saves
    EXPECT_THAT(texts(from), ElementsAre("Statistics saved"));
    EXPECT_EQ(dayKey("20261222", "D14"), "4");
    EXPECT_EQ(dayKey("20261222", "U14"), "2");
    EXPECT_EQ(profile::readString(paths.checksIni, "CHECKS", "STATSUPDATE", kAbsent), "2026122214");
    EXPECT_THAT(view.sounds, ElementsAre(std::filesystem::path(sound)));
    EXPECT_EQ(zone(ids::kZoneDownload), "0 bytes received/s (max = 4096 bytes/s) (0 kilobytes received)");
}

// ---------------------------------------------------------------------------------------------
// The reset command

TEST_F(MonitorTrafficTest, TheResetAsksFirstClearsTheConnectionsCountersAndKeepsTheHourTotals) {
    LinkStatistics s;
    s.bytesReceived = 10'000;
    s.bytesSent = 5'000;
    CMonitor& m = startedWithTheLinkUp(s);
    s.bytesReceived += 3072;
    s.bytesSent += 2048;
    dialer.setStatistics(conn, s);
    tick();
    const std::string question = tr(str::kConfirmResetStats, kLanguageEnglish);

    // No: nothing changes.
    view.yesNoAnswers = {false};
    m.OnCommand(ids::kButtonResetStats);
    EXPECT_THAT(view.questions, ElementsAre(question));
    EXPECT_EQ(dialer.count("clearStatistics"), 0u);
    EXPECT_EQ(m.trafficFigures().recvMaxPerSec, 3072u);

    // Yes: the maxima and the baselines start again, the connection's counters too.
    view.yesNoAnswers = {true};
    m.OnCommand(ids::kButtonResetStats);
    ASSERT_EQ(dialer.calls("clearStatistics").size(), 1u);
    EXPECT_EQ(dialer.calls("clearStatistics")[0].handle, conn);
    EXPECT_EQ(m.trafficFigures().recvMaxPerSec, 0u);
    EXPECT_EQ(m.trafficFigures().recvBase, 0u);
    EXPECT_EQ(m.trafficFigures().recvPerSec, 3072u) << "the rates stay until the next sample";

    s = LinkStatistics{};
    s.bytesReceived = 1024;
    dialer.setStatistics(conn, s);
    tick();
    EXPECT_EQ(zone(ids::kZoneDownload), "0 bytes received/s (max = 0 bytes/s) (3 kilobytes received)");
    EXPECT_EQ(zone(ids::kZoneUpload), "0 bytes sent/s (max = 0 bytes/s) (2 kilobytes sent)");
}

TEST_F(MonitorTrafficTest, TheResetDoesNothingWithoutAWatchedConnection) {
    counters.next = ByteCounters{1'000'000, 500'000};
    CMonitor& m = startedOnTheLan();
    tick();
    m.OnCommand(ids::kButtonResetStats);
    EXPECT_THAT(view.questions, IsEmpty());
    EXPECT_EQ(dialer.count("clearStatistics"), 0u);
}

// ---------------------------------------------------------------------------------------------
// The curve window and the skin

TEST_F(MonitorTrafficTest, EachLoadGivesTheViewTheColoursAndTheDisplaySettings) {
    set(keys::kColorsButtonsBackground, "255");
    set(keys::kColorsZonesText, "65280");
    set(keys::kPerfsDownBandwidth, "131072");
    set(keys::kPerfsUpBandwidth, "-5");
    set(keys::kColorsTransparency, "180");
    set(keys::kMiscLanguage, "0");
    started();
    EXPECT_EQ(view.skinColours, (SkinColourSettings{255, -1, -1, -1, -1, 65280}));
    ASSERT_TRUE(view.trafficDisplay);
    EXPECT_EQ(view.trafficDisplay->language, 0);
    EXPECT_EQ(view.trafficDisplay->settingsFile, paths.settingsIni);
    EXPECT_EQ(view.trafficDisplay->downCapacity, 131072u);
    EXPECT_EQ(view.trafficDisplay->upCapacity, 0u) << "a negative capacity counts as none";
    EXPECT_EQ(view.trafficDisplay->transparency, 180);

    set(keys::kColorsButtonsBackground, "-1");
    set(keys::kColorsTransparency, "255");
    monitor->LoadSettings();
    EXPECT_EQ(view.skinColours, (SkinColourSettings{-1, -1, -1, -1, -1, 65280}));
    EXPECT_EQ(view.trafficDisplay->transparency, 255);
}

TEST_F(MonitorTrafficTest, TheCurveWindowShowsAtStartWhenAskedAndTheButtonAndTheTrayToggleIt) {
    for (const char* shown : {"1", "0"}) {
        SCOPED_TRACE(shown);
        view = test::FakeMonitorView{};
        set(keys::kMiscTrafficWindow, shown);
        CMonitor& m = started();
        EXPECT_EQ(view.trafficWindowShown, std::string(shown) == "1");
        EXPECT_TRUE(view.isEnabled(ids::kButtonTrafficWindow));
        ASSERT_NE(view.trayItem(ids::kCmdBandwidth), nullptr);
        EXPECT_TRUE(view.trayItem(ids::kCmdBandwidth)->enabled);
        m.OnCommand(ids::kButtonTrafficWindow);
        m.OnCommand(ids::kCmdBandwidth);
        EXPECT_EQ(view.trafficWindowToggles, 2);
    }
}

// ---------------------------------------------------------------------------------------------
// The counted interface

// NICINDEX 0 (the default) is no interface on Linux: the router/LAN path counts the interface of
// the IPv4 default route, follows it when it moves, and says which one it counts.
TEST_F(MonitorTrafficTest, NicIndexZeroOrGoneCountsTheDefaultRoutesInterfaceAndFollowsIt) {
    test::FakeRouteTable table;
    table.interfaces = {{1, "lo"}, {2, "eth0"}, {3, "wlan0"}};
    table.defaultRoute = NetInterface{2, "eth0"};
    routes = &table;
    set(keys::kNetworkRouterLan, "1");
    set(keys::kNetworkNicIndex, "0");
    CMonitor& m = started();  // said once, with the settings
    EXPECT_THAT(texts(), ::testing::Contains("Traffic counted on the default route's interface: eth0 (index 2)"));
    ASSERT_TRUE(m.messages().lanMode());
    EXPECT_EQ(m.countedInterface(), 2u);
    counters.byIndex[2] = ByteCounters{1'000'000, 500'000};
    counters.byIndex[3] = ByteCounters{90'000'000, 80'000'000};
    tick();  // the baselines
    counters.byIndex[2] = ByteCounters{1'010'240, 502'048};
    tick();
    EXPECT_EQ(m.trafficFigures().recvPerSec, 10'240u);
    EXPECT_EQ(counters.indexesRead.back(), 2u);

    // The route moves to the Wi-Fi: at the next stats tick the counting follows it, from wlan0's
    // own counters (far higher ones are no huge second).
    table.defaultRoute = NetInterface{3, "wlan0"};
    const std::size_t moved = lineCount();
    tick(15);
    EXPECT_THAT(texts(moved), ::testing::Contains("Traffic counted on the default route's interface: wlan0 (index 3)"));
    EXPECT_EQ(counters.indexesRead.back(), 3u);
    EXPECT_EQ(m.trafficFigures().recvPerSec, 0u);
    EXPECT_EQ(m.trafficFigures().recvMaxPerSec, 10'240u);
    counters.byIndex[3] = ByteCounters{90'001'024, 80'000'000};
    tick();
    EXPECT_EQ(m.trafficFigures().recvPerSec, 1'024u);

    // Unchanged: nothing more is said.
    const std::size_t still = lineCount();
    timers.advance(15'000);
    for (const std::string& line : texts(still)) {
        EXPECT_EQ(line.find("Traffic counted"), std::string::npos) << line;
    }
}

TEST_F(MonitorTrafficTest, AConfiguredInterfaceIsCountedWhileItExistsAndTheDefaultRoutesOtherwise) {
    test::FakeRouteTable table;
    table.interfaces = {{2, "eth0"}, {7, "usb0"}};
    table.defaultRoute = NetInterface{2, "eth0"};
    routes = &table;
    set(keys::kNetworkRouterLan, "1");
    set(keys::kNetworkNicIndex, "7");
    CMonitor& m = started();
    EXPECT_THAT(texts(), ::testing::Contains("Traffic counted on interface usb0 (index 7)"));
    ASSERT_TRUE(m.messages().lanMode());
    std::size_t from = lineCount();
    EXPECT_EQ(m.countedInterface(), 7u);

    table.interfaces.erase(7);  // unplugged
    from = lineCount();
    timers.advance(15'000);
    EXPECT_THAT(texts(from),
                ::testing::IsSupersetOf({"No interface has the index 7 (NETWORK NICINDEX)",
                                         "Traffic counted on the default route's interface: eth0 (index 2)"}));
    EXPECT_EQ(m.countedInterface(), 2u);

    table.defaultRoute.reset();
    from = lineCount();
    timers.advance(15'000);
    EXPECT_THAT(texts(from), ::testing::Contains("No IPv4 default route: no traffic counted"));
    EXPECT_EQ(m.countedInterface(), 0u);

    table.interfaces[7] = "usb0";  // back
    set(keys::kMiscLanguage, "0");
    from = lineCount();
    ASSERT_TRUE(m.messages().reloadConfig());
    EXPECT_THAT(texts(from), ::testing::Contains("Trafic compté sur l'interface usb0 (index 7)"));
    EXPECT_EQ(m.countedInterface(), 7u);
}

}  // namespace
}  // namespace quibnet
