// TrackIpAddress in the engine: the address chosen among the local ones (or the router/LAN page's
// text) checked against the record in CHECKS.INI, with its event line and notifications.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/Monitor.h"
#include "base/ProfileStore.h"
#include "base/SettingsKeys.h"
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

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr std::size_t kStampLength = 24;  // "dd/mm/yyyy @ hh:mm:ss : "
constexpr const char* kAbsent = "<absent>";

// Fixture for the address check alone: real INI and log files in a temporary directory, fakes for
// the clock, the network and the window. A test writes settings and netInfo.addresses, calls
// make(), runs the check, then compares the engine's getters with what checks() reads back from
// disk and with the collected notifications.
class TrackIpAddressTest : public ::testing::Test {
protected:
    TrackIpAddressTest() : paths(appPathsFor(dir.path(), dir.path())), timers(clock) {
        // A fixed local time, so that a recorded change has a predictable stamp: "Le 22/12/2026 @
        // 10:30:05".
        clock.setLocal(2026, 12, 22, 10, 30, 5);
        keys::write(paths.settingsIni, keys::kMiscCheckUpdates, "0");
        keys::write(paths.settingsIni, keys::kMiscCheckUsers, "0");
    }

    // Builds a fresh engine on the same files and fakes, so a second call acts as a restart. The
    // old engine goes first, because a plain assignment would construct the new one while the old
    // still lives. References returned earlier dangle after this. Settings have to be written
    // before the call, since LoadSettings() runs here.
    CMonitor& make() {
        monitor.reset();
        MonitorDeps deps{clock, mainThread, timers, view, system, launcher, paths, nullptr};
        deps.netInfo = &netInfo;
        deps.loadSupportLibrary = [](const std::filesystem::path&) { return SupportLibrary(); };
        // Keeps each (previous, current) pair in order, then runs the test's hook while the engine
        // is still inside its check. The hook is looked up at the time of the call, so it may be
        // set before or after make().
        deps.onAddressChanged = [this](const std::string& previous, const std::string& current) {
            notifications.emplace_back(previous, current);
            // Calling an empty std::function throws, and most tests set no hook.
            if (onNotify) {
                onNotify();
            }
        };
        monitor = std::make_unique<CMonitor>(std::move(deps));
        monitor->LoadSettings();
        return *monitor;
    }

    // Reads the file itself and not the engine's copy, so it shows what has really been written.
    // The default tells a missing key from an empty value.
    std::string checks(const keys::Key& key) const {
        return profile::readString(paths.checksIni, key.section, key.name, kAbsent);
    }
    // The log's lines without their stamp. Each line must be at least kStampLength long, or substr
    // throws.
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const std::string& line : monitor->eventLog().lines()) {
            out.push_back(line.substr(kStampLength));
        }
        return out;
    }

    // The order of the members matters: paths is built from dir and timers from clock, so these
    // come first. monitor comes last and is therefore destroyed first, while the fakes it points
    // to still exist.
    test::TempDir dir;
    AppPaths paths;
    test::FakeClock clock;
    test::FakeTimerHost timers;
    test::SyncMainThread mainThread;
    test::FakeMonitorView view;
    test::FakeSystemInfo system;
    test::FakeLauncher launcher;
    test::FakeNetInfo netInfo;
    std::vector<std::pair<std::string, std::string>> notifications;
    std::function<void()> onNotify;
    std::unique_ptr<CMonitor> monitor;
};

// Runs one check per table row, each with its own record, BADIP and local addresses, and verifies
// either the full set of effects of a change or the absence of all of them.
TEST_F(TrackIpAddressTest, ComparesTheChosenAddressWithTheRecordAndRecordsOnlyAChange) {
    struct Case {
        const char* what;
        std::vector<std::string> addresses;
        const char* badIp;
        const char* recorded;  // nullptr: CHECKS.INI has no record
        const char* expectedCurrent;
        bool change;
    };
    const Case cases[] = {
        {"first check ever: <NULL> differs from anything",
         {"192.168.0.2", "82.64.17.9"},
         "",
         nullptr,
         "82.64.17.9",
         true},
        {"a new PPP address", {"192.168.0.2", "82.64.17.9"}, "", "82.64.1.1", "82.64.17.9", true},
        {"a second card in 172.16/12 is taken", {"82.64.17.9", "172.16.4.1"}, "", "82.64.17.9", "172.16.4.1", true},
        {"unless BADIP lists it", {"82.64.17.9", "172.16.4.1"}, "172.16.4.1", "82.64.17.9", "82.64.17.9", false},
        {"a 10.1/16 card is taken", {"82.64.17.9", "10.1.0.7"}, "", "82.64.17.9", "10.1.0.7", true},
        {"BADIP 10.1.2.30 also hides 10.1.2.3",
         {"82.64.17.9", "10.1.2.3"},
         "10.1.2.30",
         "82.64.17.9",
         "82.64.17.9",
         false},
        {"same address as recorded", {"82.64.17.9"}, "", "82.64.17.9", "82.64.17.9", false},
        {"no qualifying address", {"127.0.0.1", "192.168.0.2", "10.0.0.138"}, "", "82.64.17.9", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous row's record must not leak into this one, above all where recorded is
        // nullptr. Removing a file that does not exist is no error.
        std::filesystem::remove(paths.checksIni);
        std::filesystem::remove(paths.eventLog);
        notifications.clear();
        view = test::FakeMonitorView{};
        keys::write(paths.settingsIni, keys::kNetworkBadIp, c.badIp);
        // The old date and the two flags at "1" make both outcomes visible: a change must replace
        // the date and put the flags back to "0", no change must leave them as they are.
        if (c.recorded != nullptr) {
            keys::write(paths.checksIni, keys::kCheckIpAddress, c.recorded);
            keys::write(paths.checksIni, keys::kCheckDateTime, "Le 01/01/2026 @ 00:00:00");
            keys::write(paths.checksIni, keys::kCheckFtpUpdate, "1");
            keys::write(paths.checksIni, keys::kCheckHttpUpdate, "1");
        }
        netInfo.addresses = c.addresses;
        CMonitor& m = make();
        // Both counts are taken after make(), so that lines or repaints from loading the settings
        // are not put down to the check.
        const int repaintsBefore = view.repaintCount;
        const std::size_t linesBefore = m.eventLog().lines().size();

        m.TrackIpAddress();

        // Without a record the engine reports the literal text <NULL> as the previous address, in
        // the event line and in the notification too.
        const std::string previous = c.recorded != nullptr ? c.recorded : "<NULL>";
        EXPECT_EQ(m.previousAddress(), previous);
        EXPECT_EQ(m.currentAddress(), c.expectedCurrent);
        EXPECT_EQ(view.repaintCount, repaintsBefore + 1) << "the display is refreshed whatever the outcome";
        if (c.change) {
            EXPECT_THAT(texts(), Contains("Comparing IP addresses " + previous + " - " + c.expectedCurrent));
            // One more line in total, so the comparison line found above is the check's whole
            // output.
            EXPECT_EQ(m.eventLog().lines().size(), linesBefore + 1);
            EXPECT_EQ(checks(keys::kCheckIpAddress), c.expectedCurrent);
            EXPECT_EQ(checks(keys::kCheckDateTime), "Le 22/12/2026 @ 10:30:05");
            EXPECT_EQ(checks(keys::kCheckFtpUpdate), "0");
            EXPECT_EQ(checks(keys::kCheckHttpUpdate), "0");
            EXPECT_THAT(notifications, ElementsAre(std::make_pair(previous, std::string(c.expectedCurrent))));
        } else {
            EXPECT_EQ(m.eventLog().lines().size(), linesBefore) << "no event line";
            // A check without a change must not create a record either: where there was none, the
            // keys are still absent.
            EXPECT_EQ(checks(keys::kCheckIpAddress), c.recorded != nullptr ? c.recorded : kAbsent);
            EXPECT_EQ(checks(keys::kCheckDateTime), c.recorded != nullptr ? "Le 01/01/2026 @ 00:00:00" : kAbsent);
            EXPECT_EQ(checks(keys::kCheckFtpUpdate), c.recorded != nullptr ? "1" : kAbsent);
            EXPECT_THAT(notifications, IsEmpty());
        }
    }
}

TEST_F(TrackIpAddressTest, TheRecordIsInChecksIniBeforeAnyNotificationStarts) {
    keys::write(paths.checksIni, keys::kCheckIpAddress, "82.64.1.1");
    keys::write(paths.checksIni, keys::kCheckFtpUpdate, "1");
    keys::write(paths.checksIni, keys::kCheckHttpUpdate, "1");
    netInfo.addresses = {"82.64.17.9"};
    std::vector<std::string> seenByNotification;
    // Runs inside the notification and takes a snapshot of the file, the getters and the last
    // event line. Had the engine notified first and saved afterwards, the old address and the
    // flags at "1" would show up here.
    onNotify = [&] {
        seenByNotification = {checks(keys::kCheckIpAddress),
                              checks(keys::kCheckDateTime),
                              checks(keys::kCheckFtpUpdate),
                              checks(keys::kCheckHttpUpdate),
                              monitor->currentAddress(),
                              monitor->previousAddress(),
                              texts().back()};
    };
    make().TrackIpAddress();
    // Also fails if no notification came, since the snapshot would then be empty.
    EXPECT_THAT(seenByNotification, ElementsAre("82.64.17.9", "Le 22/12/2026 @ 10:30:05", "0", "0", "82.64.17.9",
                                                "82.64.1.1", "Comparing IP addresses 82.64.1.1 - 82.64.17.9"));
}

TEST_F(TrackIpAddressTest, TheRecordOfTheLastChangeCountsAcrossChecksAndRestarts) {
    netInfo.addresses = {"82.64.17.9"};
    make().TrackIpAddress();
    make().TrackIpAddress();  // a new engine, as after a restart: same address, nothing new
    netInfo.addresses = {"82.64.20.1"};
    // Same engine as the line before, now with another address: it is compared with the record,
    // not with <NULL>.
    monitor->TrackIpAddress();
    EXPECT_THAT(notifications, ElementsAre(std::make_pair(std::string("<NULL>"), std::string("82.64.17.9")),
                                           std::make_pair(std::string("82.64.17.9"), std::string("82.64.20.1"))));
    EXPECT_EQ(checks(keys::kCheckIpAddress), "82.64.20.1");
}

TEST_F(TrackIpAddressTest, AFailedAddressQueryChangesNothingNotEvenTheDisplay) {
    netInfo.addresses = {"82.64.17.9"};
    CMonitor& m = make();
    m.TrackIpAddress();
    // A failed query is not the same as a list without a usable address: the latter empties the
    // current address and repaints, the former leaves both alone.
    netInfo.queryFails = true;
    const int repaints = view.repaintCount;
    const std::size_t lines = m.eventLog().lines().size();

    m.TrackIpAddress();

    EXPECT_EQ(m.currentAddress(), "82.64.17.9");
    EXPECT_EQ(view.repaintCount, repaints);
    EXPECT_EQ(m.eventLog().lines().size(), lines);
    // The one notification is that of the first, successful check.
    EXPECT_EQ(notifications.size(), 1u);
}

TEST_F(TrackIpAddressTest, LosingThePublicAddressEmptiesTheDisplayAndTheNextOneComparesWithTheRecord) {
    // A disconnection leaves only private addresses; the next link-up's address is compared
    // with the one recorded before it.
    netInfo.addresses = {"192.168.0.2", "82.64.17.9"};
    CMonitor& m = make();
    m.TrackIpAddress();
    netInfo.addresses = {"192.168.0.2"};
    // The current address is emptied but the record is kept, which is what the next comparison
    // relies on.
    m.TrackIpAddress();
    EXPECT_EQ(m.currentAddress(), "");
    EXPECT_EQ(checks(keys::kCheckIpAddress), "82.64.17.9");
    netInfo.addresses = {"192.168.0.2", "82.64.30.3"};
    m.TrackIpAddress();
    EXPECT_THAT(notifications.back(), std::make_pair(std::string("82.64.17.9"), std::string("82.64.30.3")));
    EXPECT_EQ(notifications.size(), 2u);
}

TEST_F(TrackIpAddressTest, RouterLanModeTakesThePageTextAndNotTheLocalAddresses) {
    keys::write(paths.settingsIni, keys::kNetworkRouterLan, "1");
    netInfo.addresses = {"82.64.17.9"};
    CMonitor& m = make();
    // The check is started by the message that carries the page's text, without a direct call to
    // TrackIpAddress().
    ASSERT_TRUE(m.messages().linkUp("81.10.20.30"));
    EXPECT_EQ(m.currentAddress(), "81.10.20.30");
    EXPECT_EQ(checks(keys::kCheckIpAddress), "81.10.20.30");
    // The local list holds an address that would qualify, so the zero shows that it was not even
    // asked for.
    EXPECT_EQ(netInfo.queries, 0);
}

}  // namespace
}  // namespace quibnet
