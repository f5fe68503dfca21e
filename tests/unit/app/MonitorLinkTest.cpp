// The engine with its link supervisor: the start after the start-up delay, Disconnect and
// Reconnect, the connection's statistics and projection, the entry list of the settings load.
// The supervisor runs on its own thread against the fake dial-up layer; a gate in its
// enumeration lets the test run it one cycle at a time, so the engine is only touched by one
// thread at a time. The disconnection's waits run on the engine's worker.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/Controls.h"
#include "app/Monitor.h"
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

using test::FakeDialer;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr const char* kAbsent = "<absent>";
constexpr std::chrono::seconds kRealTimeLimit{10};

// Holds the thread that passes until the test lets it go on, counting the arrivals.
class Gate {
public:
    void pass() {
        std::unique_lock lock(mutex_);
        ++arrivals_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_ || credits_ > 0; });
        if (!open_) {
            --credits_;
        }
    }
    void step() {
        {
            std::lock_guard lock(mutex_);
            ++credits_;
        }
        changed_.notify_all();
    }
    void openForever() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }
    // Waits (real time, bounded) until the n-th arrival.
    bool waitArrivals(int n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kRealTimeLimit, [&] { return arrivals_ >= n; });
    }
    int arrivals() {
        std::lock_guard lock(mutex_);
        return arrivals_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int arrivals_ = 0;
    int credits_ = 0;
    bool open_ = false;
};

class MonitorLinkTest : public ::testing::Test {
protected:
    MonitorLinkTest() : paths(appPathsFor(dir.path(), dir.path())), timers(clock) {
        set(keys::kMiscCheckUpdates, "0");
        set(keys::kMiscCheckUsers, "0");
        dialer.setCallHook([this](const FakeDialer::Call& call) {
            if ((call.method == "entries" || call.method == "projection") && mainThread.onEngineContext()) {
                std::lock_guard lock(waitsMutex);
                engineWaits.push_back(call.method);
            }
            if (call.method == "activeConnections") {
                cycles.pass();
            } else if (call.method == "hangUp" && holdHangUp) {
                hangUps.pass();
            }
        });
        netInfo.addresses = {"192.168.0.2", "82.1.2.3"};
    }
    ~MonitorLinkTest() override {
        cycles.openForever();
        hangUps.openForever();
        monitor.reset();
    }

    void rasSettings() {
        set(keys::kRasSelected, "Home");
        set(keys::kRasLogin, "bob");
        set(keys::kRasPassword, "s3cret");  // in clear: read as it is
    }
    CMonitor& started() {
        MonitorDeps deps{clock, mainThread, timers, view, system, launcher, paths, nullptr};
        deps.netInfo = &netInfo;
        deps.loadSupportLibrary = [](const std::filesystem::path&) { return SupportLibrary(); };
        deps.dialer = &dialer;
        deps.http = &http;
        deps.hostNameLookup = [this](const std::array<std::uint8_t, 4>& a) -> std::optional<std::string> {
            if (mainThread.onEngineContext()) {
                std::lock_guard lock(waitsMutex);
                engineWaits.emplace_back("reverse look-up");
            }
            if (a == std::array<std::uint8_t, 4>{82, 1, 2, 3}) {
                return std::string("adsl-82-1-2-3.isp.example");
            }
            return std::nullopt;
        };
        monitor = std::make_unique<CMonitor>(std::move(deps));
        monitor->InitMainWindow();
        return *monitor;
    }
    // Start-up with the link up: the delay ends, the supervisor's first cycle reports it, and the
    // supervisor waits at the start of its second cycle.
    CMonitor& startedWithTheLinkUp() {
        rasSettings();
        const ConnHandle h = dialer.addConnection("Home");
        dialer.setProjection(h, Projection{"82.1.2.3", "82.1.0.1"});
        CMonitor& m = started();
        timers.advance(ids::kStartupExtraMs);  // CHECKRAS 0
        EXPECT_TRUE(cycles.waitArrivals(1));
        cycles.step();
        EXPECT_TRUE(cycles.waitArrivals(2));
        return m;
    }
    // Waits (real time, bounded) until the worker has posted its continuation, then runs it.
    bool finishPosted() {
        const auto end = std::chrono::steady_clock::now() + kRealTimeLimit;
        while (mainThread.pendingPosts() == 0) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        mainThread.drain();
        return true;
    }

    void set(const keys::Key& key, const std::string& value) { keys::write(paths.settingsIni, key, value); }
    std::string get(const std::filesystem::path& file, const keys::Key& key) const {
        return profile::readString(file, key.section, key.name, kAbsent);
    }
    std::string get(const std::filesystem::path& file, const std::string& name) const {
        return profile::readString(file, keys::kRasEntry.section, name, kAbsent);
    }
    std::vector<std::string> texts(std::size_t from = 0) const { return test::eventTexts(monitor->eventLog(), from); }
    std::size_t lineCount() const { return monitor->eventLog().lines().size(); }

    test::TempDir dir;
    AppPaths paths;
    test::FakeClock clock;
    test::FakeTimerHost timers;
    test::SyncMainThread mainThread;
    test::FakeMonitorView view;
    test::FakeSystemInfo system;
    test::FakeLauncher launcher;
    test::FakeNetInfo netInfo;
    FakeDialer dialer;
    test::FakeHttp http;
    Gate cycles;
    Gate hangUps;
    std::atomic<bool> holdHangUp{false};
    // Calls that may wait on D-Bus or DNS, made where the engine thread runs.
    std::mutex waitsMutex;
    std::vector<std::string> engineWaits;
    std::unique_ptr<CMonitor> monitor;
};

TEST_F(MonitorLinkTest, TheStartUpDelayStartsTheSupervisorWhoseLinkUpLogsTheProjection) {
    rasSettings();
    set(keys::kRasCheckRas, "2");
    const ConnHandle h = dialer.addConnection("Home");
    dialer.setProjection(h, Projection{"82.1.2.3", "not-an-address"});
    CMonitor& m = started();
    timers.advance(2000);
    EXPECT_EQ(cycles.arrivals(), 0) << "the supervisor started before the start-up delay ended";
    timers.advance(ids::kStartupExtraMs);
    ASSERT_TRUE(cycles.waitArrivals(1));
    const std::size_t before = lineCount();
    cycles.step();
    ASSERT_TRUE(cycles.waitArrivals(2));

    EXPECT_TRUE(m.connected());
    EXPECT_EQ(m.currentRasConn(), h);
    EXPECT_EQ(dialer.count("dial"), 0u);
    // OnLinkUp's steps, the projection among them with the names of both ends: the ISP's given
    // by the look-up, none for a text that is not an address.
    EXPECT_THAT(texts(before), ElementsAre("Perfs timer ON", "Stats timer ON", "RAS successfully connected",
                                           "IP address given by the ISP : 82.1.2.3", "adsl-82-1-2-3.isp.example",
                                           "Remote access server IP address : not-an-address", "",
                                           "Comparing IP addresses <NULL> - 82.1.2.3"));
    // The link's buttons work now.
    for (const int control : {ids::kButtonConnect, ids::kButtonDisconnect, ids::kButtonRasInfo}) {
        EXPECT_FALSE(CMonitor::notYetAvailable(control)) << control;
    }
    for (const int command : {ids::kCmdReconnect, ids::kCmdDisconnect}) {
        EXPECT_FALSE(CMonitor::notYetAvailable(command)) << command;
    }
    EXPECT_TRUE(view.isEnabled(ids::kButtonDisconnect));
    EXPECT_FALSE(view.isEnabled(ids::kButtonConnect));
    EXPECT_TRUE(view.trayItem(ids::kCmdDisconnect)->enabled);
    EXPECT_FALSE(view.trayItem(ids::kCmdReconnect)->enabled);
}

// The entry listing (1 + N D-Bus calls), the projection (one more) and the reverse look-ups of
// its two ends run on workers; their results keep their place among the event lines.
TEST_F(MonitorLinkTest, NothingThatWaitsOnTheBusOrTheResolverRunsOnTheEngineThread) {
    dialer.setEntries({"Home", "Work"});
    CMonitor& m = startedWithTheLinkUp();
    ASSERT_TRUE(mainThread.settle([&] { return m.backgroundWorkRunning() > 0; }));
    EXPECT_EQ(get(paths.settingsIni, "ENTRY1"), "Work");
    ASSERT_TRUE(m.messages().reloadConfig());
    ASSERT_TRUE(mainThread.settle([&] { return m.backgroundWorkRunning() > 0; }));
    EXPECT_EQ(dialer.count("entries"), 2u);
    EXPECT_EQ(dialer.count("projection"), 1u);
    EXPECT_THAT(texts(), ::testing::Contains("adsl-82-1-2-3.isp.example"));
    std::lock_guard lock(waitsMutex);
    EXPECT_THAT(engineWaits, IsEmpty());
}

// The dial-up address is the PPP adapter's own: a container bridge or a VPN listed after ppp0
// is never taken for it. The other interfaces count only for a link without a projection.
class MonitorDialUpAddressTest : public MonitorLinkTest {
protected:
    std::string recordedWith(const std::optional<Projection>& projection) {
        netInfo.addresses = {"192.168.0.2", "82.1.2.3", "172.17.0.1", "10.8.0.2"};  // ppp0, docker0, a VPN
        rasSettings();
        const ConnHandle h = dialer.addConnection("Home");
        dialer.setProjection(h, projection);
        CMonitor& m = started();
        timers.advance(ids::kStartupExtraMs);
        EXPECT_TRUE(cycles.waitArrivals(1));
        cycles.step();
        EXPECT_TRUE(cycles.waitArrivals(2));
        EXPECT_TRUE(m.connected());
        return get(paths.checksIni, keys::kCheckIpAddress);
    }
};

TEST_F(MonitorDialUpAddressTest, PppBeforeAContainerBridgeAndAVpn) {
    EXPECT_EQ(recordedWith(Projection{"82.1.2.3", "82.1.0.1"}), "82.1.2.3");
}

TEST_F(MonitorDialUpAddressTest, AnAddressTheRulesExcludeLetsNoOtherInterfaceIn) {
    EXPECT_EQ(recordedWith(Projection{"10.0.0.5", "10.0.0.1"}), kAbsent);
}

TEST_F(MonitorDialUpAddressTest, WithoutAProjectionEveryInterfaceCountsTheLastThatQualifies) {
    EXPECT_EQ(recordedWith(std::nullopt), "10.8.0.2");
}

TEST_F(MonitorLinkTest, DisconnectRunsItsWaitsOnAWorkerWhileTimersAndMessagesGoOn) {
    set(keys::kMiscDecoTime, "1");  // a scheduled disconnection due while the first one waits
    CMonitor& m = startedWithTheLinkUp();
    ASSERT_EQ(get(paths.checksIni, keys::kCheckIpAddress), "82.1.2.3");
    holdHangUp = true;
    view.yesNoAnswers = {true};
    const std::size_t before = lineCount();

    m.OnCommand(ids::kButtonDisconnect);
    EXPECT_THAT(view.questions, ElementsAre("Are you sure you want to disconnect?"));
    EXPECT_TRUE(m.disconnecting());
    EXPECT_FALSE(m.connected());
    EXPECT_THAT(texts(before), ElementsAre("Perfs timer OFF", "Remote access service not connected"));

    // The supervisor finishes its cycle and parks at the next; only then the hang-up.
    EXPECT_EQ(hangUps.arrivals(), 0);
    cycles.step();
    ASSERT_TRUE(hangUps.waitArrivals(1));

    // The hang-up wait is under way: this thread still handles timer ticks and messages. The
    // stats tick after the deadline clears it and asks for a disconnection, which finds one under way.
    timers.advance(75000);
    EXPECT_EQ(m.decoDeadline(), 0);
    EXPECT_EQ(get(paths.settingsIni, keys::kMiscDecoTime), "0");
    ASSERT_TRUE(m.messages().logLine("a worker's line\r\n"));
    EXPECT_EQ(texts().back(), "a worker's line");
    EXPECT_EQ(view.questions.size(), 1u);
    EXPECT_EQ(mainThread.pendingPosts(), 0u);

    netInfo.addresses = {"192.168.0.2"};  // the public address went with the link
    hangUps.openForever();
    ASSERT_TRUE(finishPosted());
    EXPECT_FALSE(m.disconnecting());
    EXPECT_FALSE(dialer.exists(1));
    EXPECT_EQ(dialer.count("hangUp"), 1u);
    EXPECT_EQ(dialer.count("dial"), 0u);
    // The check that ends the disconnection: only a private address left, nothing recorded.
    EXPECT_EQ(m.currentAddress(), "");
    EXPECT_EQ(get(paths.checksIni, keys::kCheckIpAddress), "82.1.2.3");
    EXPECT_EQ(cycles.arrivals(), 2) << "the supervisor went on while paused";

    // Reconnect: the next cycle finds the connection gone and dials; the link-up compares its
    // address with the one recorded before the disconnection.
    netInfo.addresses = {"192.168.0.2", "82.1.2.4"};
    const std::size_t beforeReconnect = lineCount();
    m.OnCommand(ids::kButtonConnect);
    ASSERT_TRUE(cycles.waitArrivals(3));
    cycles.step();
    ASSERT_TRUE(cycles.waitArrivals(4));
    EXPECT_TRUE(m.connected());
    ASSERT_EQ(dialer.count("dial"), 1u);
    EXPECT_EQ(dialer.calls("dial")[0].user, "bob");
    // Down twice (the handle found gone, then before the dial), then up.
    const auto lines = texts(beforeReconnect);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Remote access service not connected"), 2);
    EXPECT_EQ(lines.back(), "Comparing IP addresses 82.1.2.3 - 82.1.2.4");
}

TEST_F(MonitorLinkTest, AReconnectDuringTheDisconnectionWaitsForTheHangUpToEnd) {
    CMonitor& m = startedWithTheLinkUp();
    holdHangUp = true;
    m.Disconnect(false);
    EXPECT_THAT(view.questions, IsEmpty());
    cycles.step();
    ASSERT_TRUE(hangUps.waitArrivals(1));

    m.Reconnect();  // the hang-up is still under way
    hangUps.openForever();
    ASSERT_TRUE(finishPosted());
    // Resumed only now: its next cycle comes after the hang-up, and it dials.
    ASSERT_TRUE(cycles.waitArrivals(3));
    EXPECT_EQ(dialer.count("dial"), 0u);
    cycles.step();
    ASSERT_TRUE(cycles.waitArrivals(4));
    EXPECT_EQ(dialer.count("dial"), 1u);
    EXPECT_TRUE(m.connected());
}

// A hang-up the dial-up layer refuses (polkit, a pppd of root) or never carries out ends the
// disconnection all the same: the failure is an event line in the user's language with the
// layer's words, and Connect then Disconnect work again.
class MonitorFailedHangUpTest : public MonitorLinkTest {
protected:
    // dialsOnConnect: 0 when the connection stayed up (Connect reports it), 1 when it stayed down
    // (Connect clears it away, with the same failure, and dials).
    void run(const std::string& line, std::size_t dialsOnConnect) {
        CMonitor& m = startedWithTheLinkUp();
        m.Disconnect(false);
        ASSERT_TRUE(m.disconnecting());
        cycles.step();  // the supervisor ends its cycle and parks at the next
        ASSERT_TRUE(finishPosted());
        EXPECT_FALSE(m.disconnecting());
        EXPECT_FALSE(m.connected());
        EXPECT_THAT(texts(), ::testing::Contains(line));
        EXPECT_TRUE(dialer.exists(1)) << "the connection is still there";

        // Connect: the link is reported up again, so Disconnect is offered and works.
        m.OnCommand(ids::kButtonConnect);
        ASSERT_TRUE(cycles.waitArrivals(3));
        cycles.step();
        ASSERT_TRUE(cycles.waitArrivals(4));
        EXPECT_TRUE(m.connected());
        EXPECT_EQ(dialer.count("dial"), dialsOnConnect);
        EXPECT_TRUE(view.isEnabled(ids::kButtonDisconnect));
        const std::size_t hangUps = dialer.count("hangUp");
        view.yesNoAnswers = {true};
        m.OnCommand(ids::kButtonDisconnect);
        EXPECT_TRUE(m.disconnecting());
        cycles.step();
        ASSERT_TRUE(finishPosted());
        EXPECT_EQ(dialer.count("hangUp"), hangUps + 1);
        EXPECT_FALSE(m.disconnecting());
    }
};

TEST_F(MonitorFailedHangUpTest, Refused) {
    dialer.setHangUpError(Error{"Not authorized to control networking", 2007});
    run("The connection could not be hung up: Not authorized to control networking", 0);
}

TEST_F(MonitorFailedHangUpTest, NeverLetGoInFrench) {
    dialer.setHangUpPolls(1000000);
    set(keys::kMiscLanguage, "0");
    run("La connexion n'a pas pu être raccrochée : toujours là après 10 secondes", 1);
}

// While the confirmation box is open the loop runs: a scheduled disconnection that falls due
// then starts one. The answer Yes finds it under way and starts nothing more.
TEST_F(MonitorLinkTest, DisconnectChecksAgainAfterItsQuestion) {
    set(keys::kMiscDecoTime, "1");
    CMonitor& m = startedWithTheLinkUp();
    holdHangUp = true;
    view.yesNoAnswers = {true};
    view.whileAsking = [&] {
        view.whileAsking = nullptr;
        timers.advance(75000);  // the stats tick after the deadline: Disconnect(false)
    };
    const std::size_t before = lineCount();
    m.OnCommand(ids::kButtonDisconnect);
    EXPECT_EQ(m.decoDeadline(), 0);
    EXPECT_TRUE(m.disconnecting());
    // One disconnection: its two lines once, and one hang-up once the supervisor parks.
    const auto lines = texts(before);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Remote access service not connected"), 1);
    cycles.step();
    ASSERT_TRUE(hangUps.waitArrivals(1));
    hangUps.openForever();
    ASSERT_TRUE(finishPosted());
    EXPECT_EQ(dialer.count("hangUp"), 1u);
    EXPECT_FALSE(m.disconnecting());
}

// A dial under way when the disconnection began comes up meanwhile; it is hung up with the rest,
// and the engine ends down: no connected window, no sampling of a link that is gone.
TEST_F(MonitorLinkTest, ALinkUpDuringTheDisconnectionEndsDown) {
    CMonitor& m = startedWithTheLinkUp();
    holdHangUp = true;
    m.Disconnect(false);
    cycles.step();
    ASSERT_TRUE(hangUps.waitArrivals(1));
    ASSERT_TRUE(m.messages().linkUp(""));  // the report of that dial
    EXPECT_TRUE(m.connected());
    EXPECT_TRUE(timers.running(ids::kTimerPerfs));
    hangUps.openForever();
    ASSERT_TRUE(finishPosted());
    EXPECT_FALSE(m.connected());
    EXPECT_FALSE(timers.running(ids::kTimerPerfs));
    EXPECT_TRUE(view.isEnabled(ids::kButtonConnect));
    EXPECT_FALSE(view.isEnabled(ids::kButtonDisconnect));
}

TEST_F(MonitorLinkTest, DisconnectDoesNothingWithoutAWatchedConnectionOrOnNo) {
    // Before the supervisor has watched anything (as in router/LAN mode, where it never does).
    CMonitor& m = started();
    m.Disconnect(true);
    EXPECT_THAT(view.questions, IsEmpty());
    EXPECT_FALSE(m.disconnecting());
    monitor.reset();

    view = test::FakeMonitorView{};
    CMonitor& up = startedWithTheLinkUp();
    const std::size_t before = lineCount();
    view.yesNoAnswers = {false};
    up.OnCommand(ids::kCmdDisconnect);
    EXPECT_EQ(view.questions.size(), 1u);
    EXPECT_FALSE(up.disconnecting());
    EXPECT_TRUE(up.connected());
    EXPECT_EQ(lineCount(), before);
}

TEST_F(MonitorLinkTest, RasStatisticsShowTheCountersOrSayThereAreNone) {
    CMonitor& m = started();
    m.OnCommand(ids::kButtonRasInfo);  // nothing watched yet
    EXPECT_THAT(view.messages, ElementsAre("No information available"));
    EXPECT_THAT(view.messageCaptions, ElementsAre(""));
    monitor.reset();

    view = test::FakeMonitorView{};
    CMonitor& up = startedWithTheLinkUp();
    LinkStatistics s;
    s.alignmentErrors = 1;
    s.bitsPerSecond = 2;
    s.bufferOverrunErrors = 3;
    s.inputCompressionRatio = 4;
    s.outputCompressionRatio = 5;
    s.connectDurationMs = 6999;
    s.crcErrors = 7;
    s.framesReceived = 8;
    s.framesSent = 9;
    s.framingErrors = 10;
    s.hardwareOverrunErrors = 11;
    s.timeoutErrors = 12;
    dialer.setStatistics(up.currentRasConn(), s);
    up.OnCommand(ids::kButtonRasInfo);
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messageCaptions[0], "Quibnet - RAS statistics");
    EXPECT_EQ(view.messages[0],
              "1 alignment errors\n2 bps\n3 buffer overrun errors\n4% input compression ratio\n5% output compression "
              "ratio\n6 sec. connected\n7 CRC errors\n8 received frames\n9 sent frames\n10 frames errors\n11 "
              "hardware buffer overrun\n12 timeouts");
}

TEST_F(MonitorLinkTest, LoadSettingsListsTheEntriesWhenTheDialUpLayerCanTell) {
    struct Case {
        const char* name;
        std::optional<std::vector<std::string>> entries;  // nullopt: the enumeration fails
        std::vector<std::string> expected;                // ENTRY0 ... ENTRY12 after the load
    };
    std::vector<std::string> twelve;
    for (int i = 0; i < 12; ++i) {
        twelve.push_back("Entry " + std::to_string(i));
    }
    std::vector<std::string> eleven(twelve.begin(), twelve.begin() + 11);
    eleven.emplace_back(kAbsent);
    const Case cases[] = {
        // One entry now, two at an earlier load: ENTRY1 stays.
        {"one entry", std::vector<std::string>{"Orange ADSL"}, {"Orange ADSL", "Old second"}},
        {"the enumeration fails", std::nullopt, {"Old first", "Old second"}},
        {"no entries", std::vector<std::string>{}, {"Old first", "Old second"}},
        {"more than the room of eleven", twelve, eleven},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(paths.settingsIni);
        set(keys::kMiscCheckUpdates, "0");
        set(keys::kMiscCheckUsers, "0");
        profile::writeString(paths.settingsIni, "RAS", "ENTRY0", "Old first");
        profile::writeString(paths.settingsIni, "RAS", "ENTRY1", "Old second");
        dialer.setEntriesError(c.entries ? std::nullopt : std::optional<Error>(Error{"no bus", 5}));
        dialer.setEntries(c.entries.value_or(std::vector<std::string>{}));
        monitor.reset();
        started();
        // The listing runs on a worker, which writes the names itself.
        ASSERT_TRUE(mainThread.settle([this] { return monitor->backgroundWorkRunning() > 0; }));
        std::vector<std::string> found;
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            found.push_back(get(paths.settingsIni, keys::numberedKey(keys::kRasEntry, static_cast<unsigned>(i))));
        }
        EXPECT_EQ(found, c.expected);
    }
}

}  // namespace
}  // namespace quibnet
