// Where the engine starts the clock synchronisation: the link coming up, the hourly save at
// minute 59 and the tray command, each only with MISCELLANEOUS/ATOMICTIME on. The server and the
// clock setter are fakes on the fake clock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/Controls.h"
#include "app/Monitor.h"
#include "base/SettingsKeys.h"
#include "base/StringTable.h"
#include "fakes/EventTexts.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeClockSetter.h"
#include "fakes/FakeLauncher.h"
#include "fakes/FakeMonitorView.h"
#include "fakes/FakeSystemInfo.h"
#include "fakes/FakeTimerHost.h"
#include "fakes/FakeUdp.h"
#include "fakes/SntpReplies.h"
#include "fakes/SyncMainThread.h"
#include "fakes/TestSupport.h"

namespace quibnet {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

enum class Trigger { LinkUp, MinuteFiftyNine, TrayCommand };

// Runs one CMonitor against fakes for the clock, the UDP peer and the clock setter. A test writes
// its settings, calls started(), fires a trigger, waits for the workers, and then reads what the
// fakes and the event log recorded.
class MonitorTimeSyncTest : public ::testing::TestWithParam<Trigger> {
protected:
    MonitorTimeSyncTest() : paths(appPathsFor(dir.path(), dir.path())), timers(clock) {
        clock.setLocal(2026, 12, 24, 10, 30, 0);
        set(keys::kMiscLanguage, "1");
        set(keys::kMiscCheckUpdates, "0");
        set(keys::kMiscCheckUsers, "0");
        set(keys::kNetworkRouterLan, "1");
        set(keys::kMiscSntpServer, "time.example.net");
        // A server 1.25 s ahead of the fake clock, 3 ms away.
        udp.setResponder([this](std::span<const std::uint8_t> request, const UdpEndpoint& peer) {
            // The reply is stamped at the halfway point of a 6 ms round trip. With the request
            // sent at T, both server stamps are T + 1253 ms and the answer arrives at T + 6 ms.
            // The offset is ((1253) + (1253 - 6)) / 2 = 1250 ms and the delay is 6 ms, the figures
            // the switched-on test expects.
            const CNtpTime t = CNtpTime::fromUnixMicros(clock.utcNowMicros() + 3000 + 1'250'000);
            return std::optional<test::FakeUdp::Answer>(
                test::FakeUdp::Answer{Datagram{test::serverReply(request, t, t), peer}, 6});
        });
    }

    // Settings have to be in the ini file before this call, because the monitor is built and
    // initialised here.
    CMonitor& started() {
        MonitorDeps deps{clock, mainThread, timers, view, system, launcher, paths, key};
        deps.loadSupportLibrary = [](const std::filesystem::path&) { return SupportLibrary(); };
        deps.udp = &udp;
        deps.clockSetter = &setter;
        monitor = std::make_unique<CMonitor>(std::move(deps));
        monitor->InitMainWindow();
        return *monitor;
    }

    // The trigger under test, the link being up for the tray command (its item is greyed otherwise).
    void fire(CMonitor& m, Trigger trigger) {
        // A failed ASSERT leaves only this function, and the calling test carries on.
        switch (trigger) {
            case Trigger::LinkUp:
                ASSERT_TRUE(m.messages().lanMode());  // router/LAN mode entered: OnLinkUp
                break;
            case Trigger::MinuteFiftyNine:
                // The constructor set the clock to 10:30, so the minute has to be moved before the
                // timer handler is called by hand.
                clock.setLocal(2026, 12, 24, 10, 59, 15);
                m.OnStatsTimer();
                break;
            case Trigger::TrayCommand:
                m.SetLinkState(true);
                m.OnCommand(ids::kCmdSyncTime);
                break;
        }
    }

    // The workers run beside the test thread, so the limit is taken from the real steady clock,
    // which advances whatever the fake clock does. A worker that hangs fails the assertion after
    // 20 s instead of blocking the run.
    void waitUntilIdle() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (monitor->timeSyncsRunning() != 0 && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_EQ(monitor->timeSyncsRunning(), 0u);
    }

    void set(const keys::Key& k, const std::string& value) { keys::write(paths.settingsIni, k, value); }
    std::vector<std::string> texts() const { return test::eventTexts(monitor->eventLog()); }
    // Expected texts are looked up in English, so the engine must log in that language for the
    // comparisons to match.
    static std::string en(StringId id) { return tr(id, kLanguageEnglish); }

    // Members are built in this order: dir comes before paths, and clock before the timers, UDP
    // and setter fakes that take it.
    test::TempDir dir;
    AppPaths paths;
    std::shared_ptr<const SecretKey> key = std::make_shared<const SecretKey>();
    test::FakeClock clock;
    test::FakeTimerHost timers;
    test::SyncMainThread mainThread;
    test::FakeMonitorView view;
    test::FakeSystemInfo system;
    test::FakeLauncher launcher;
    test::FakeUdp udp{clock};
    test::FakeClockSetter setter{clock};
    // Declared last and so destroyed first, while the fakes it was given still exist.
    std::unique_ptr<CMonitor> monitor;
};

// A worker that had already finished would also leave the running count at 0, so the opened
// sockets, the clock steps and the log are checked as well.
TEST_P(MonitorTimeSyncTest, SwitchedOffTheTriggerStartsNothing) {
    set(keys::kMiscAtomicTime, "0");
    CMonitor& m = started();
    fire(m, GetParam());
    EXPECT_EQ(m.timeSyncsRunning(), 0u);
    EXPECT_THAT(udp.opened(), IsEmpty());
    EXPECT_THAT(setter.steps(), IsEmpty());
    EXPECT_THAT(texts(), Not(Contains(en(str::kSynchronizeClock))));
}

TEST_P(MonitorTimeSyncTest, SwitchedOnTheTriggerSynchronisesWithTheServerOfTheSettings) {
    set(keys::kMiscAtomicTime, "1");
    CMonitor& m = started();
    fire(m, GetParam());
    waitUntilIdle();
    // Exactly one entry: a trigger that started a second synchronisation would fail here.
    EXPECT_THAT(udp.opened(), ElementsAre("time.example.net:123"));
    // The step is in microseconds, 1.25 s forward, with the 3 ms travel time already taken out.
    EXPECT_THAT(setter.steps(), ElementsAre(1'250'000));
    const std::vector<std::string> lines = texts();
    EXPECT_THAT(lines, Contains(en(str::kSynchronizeClock)));
    EXPECT_THAT(lines, Contains("System time offset : 1.250000 s"));
    EXPECT_THAT(lines, Contains("Round-trip delay : 0.006000 s"));
    EXPECT_THAT(lines, Contains(en(str::kClockSynchronized)));
}

INSTANTIATE_TEST_SUITE_P(Triggers, MonitorTimeSyncTest,
                         ::testing::Values(Trigger::LinkUp, Trigger::MinuteFiftyNine, Trigger::TrayCommand),
                         [](const ::testing::TestParamInfo<Trigger>& info) {
                             // The returned string becomes the last part of the test name, so it
                             // must be unique and hold only letters, digits or underscores.
                             switch (info.param) {
                                 case Trigger::LinkUp:
                                     return std::string("LinkUp");
                                 case Trigger::MinuteFiftyNine:
                                     return std::string("MinuteFiftyNine");
                                 case Trigger::TrayCommand:
                                     return std::string("TrayCommand");
                             }
                             return std::string();
                         });

using MonitorTimeSyncWorkersTest = MonitorTimeSyncTest;

// A TEST_F has no parameter, so GetParam() must not be used here and the triggers are passed to
// fire() by name.
TEST_F(MonitorTimeSyncWorkersTest, TwoTriggersTogetherRunTwoWorkersAndTheEngineStopsThemWhenItGoes) {
    set(keys::kMiscAtomicTime, "1");
    udp.setResponder({});  // nobody answers: each worker waits its 5 s on the fake clock
    CMonitor& m = started();
    fire(m, Trigger::LinkUp);
    fire(m, Trigger::MinuteFiftyNine);
    waitUntilIdle();
    EXPECT_EQ(udp.opened().size(), 2u);
    // One 5000 ms wait per worker, so neither trigger was dropped or merged into the other.
    EXPECT_THAT(clock.sleeps(), ElementsAre(5000, 5000));
    monitor.reset();  // nothing left to join; a worker still waiting would be stopped here
}

}  // namespace
}  // namespace quibnet
