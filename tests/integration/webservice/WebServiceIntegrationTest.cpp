// The version check and the user counter of the engine against a real HTTP server on 127.0.0.1
// (the scripted server of tests/integration/http), through the real HTTP client: the three pages
// at their paths below WEBSERVICE, what each kind of answer gives, the count kept across a
// failure, and the counter switched off. The screen and the clock are fakes; the link is a
// router's, so the workers go on line at once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "HttpPeer.h"
#include "app/Controls.h"
#include "app/Monitor.h"
#include "base/SettingsKeys.h"
#include "base/StringTable.h"
#include "fakes/EventTexts.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeLauncher.h"
#include "fakes/FakeMonitorView.h"
#include "fakes/FakeSystemInfo.h"
#include "fakes/FakeTimerHost.h"
#include "fakes/SyncMainThread.h"
#include "fakes/TestSupport.h"
#include "notify/AboutBox.h"
#include "platform/linux/CurlHttp.h"

namespace quibnet {
namespace {

using test::PeerAnswer;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

constexpr const char* kBase = "/quibnet";
constexpr const char* kVersionPage = "/quibnet/php/getver.php";
constexpr const char* kUsersPage = "/quibnet/php/getusers.php";
constexpr const char* kAddUserPage = "/quibnet/php/adduser.php";
// Differs from the service address on purpose: the download link is expected below this site, not
// below the peer.
constexpr const char* kSite = "https://www.example.net/quibnet";

std::string en(StringId id) {
    return tr(id, kLanguageEnglish);
}

// Holds everything a monitor borrows, so one test can build several monitors in turn on the same
// settings and fakes. Only the HTTP client and the peer are real.
class WebServiceIntegrationTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A proxy configured on the machine must not take these loopback requests.
        if (const char* old = std::getenv("no_proxy")) {
            // Stays empty when the variable was not set, so that TearDown can tell unset from set
            // to an empty text.
            oldNoProxy_ = old;
        }
        ::setenv("no_proxy", "127.0.0.1", 1);
        // 1 March 2026, 10:30: the counter day comes out as 20260301, and minute 30 is well away
        // from the hourly save at minute 59.
        clock.setLocal(2026, 3, 1, 10, 30, 0);
        set(keys::kMiscLanguage, "1");
        set(keys::kMiscCheckUpdates, "0");
        set(keys::kMiscCheckUsers, "0");
        set(keys::kNetworkRouterLan, "1");
        set(keys::kMiscWebSite, kSite);
    }
    void TearDown() override {
        // The monitor goes before the environment is put back, while no_proxy still covers
        // 127.0.0.1.
        monitor.reset();
        if (oldNoProxy_) {
            ::setenv("no_proxy", oldNoProxy_->c_str(), 1);
        } else {
            ::unsetenv("no_proxy");
        }
    }

    // Replaces the monitor with a new one whose service address is this peer. The address is
    // written before the monitor is built, and the old monitor is gone before the new one takes
    // the same fakes. The reference returned is good until the next call or TearDown.
    CMonitor& started(const test::HttpPeer& peer) {
        monitor.reset();
        set(keys::kMiscWebService, peer.url(kBase));
        MonitorDeps deps{clock, mainThread, timers, view, system, launcher, paths, nullptr};
        // A default SupportLibrary is handed back whatever the path, so nothing is loaded from the
        // disk.
        deps.loadSupportLibrary = [](const std::filesystem::path&) { return SupportLibrary(); };
        deps.http = &http;
        monitor = std::make_unique<CMonitor>(std::move(deps));
        monitor->InitMainWindow();
        return *monitor;
    }
    // Polls the number of running requests every 5 ms, for at most 60 s. Log lines, the count and
    // the peer's requests are compared only after this.
    void waitUntilIdle() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (monitor->webServiceRequestsRunning() != 0 && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // A failed ASSERT leaves only this helper: the test is marked as failed but goes on with
        // its next line.
        ASSERT_EQ(monitor->webServiceRequestsRunning(), 0u);
    }
    // Sorted because requests made by separate workers may arrive in any order. Duplicates are
    // kept, so a page asked twice fails the comparison.
    static std::vector<std::string> targets(const test::HttpPeer& peer) {
        std::vector<std::string> out;
        for (const auto& r : peer.requests()) {
            out.push_back(r.target);
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    void set(const keys::Key& k, const std::string& value) { keys::write(paths.settingsIni, k, value); }
    // A test passes the log's earlier line count as from, to see only what came after it.
    std::vector<std::string> texts(std::size_t from = 0) const { return test::eventTexts(monitor->eventLog(), from); }

    test::TempDir dir;
    // Initialised from dir, as timers is from clock, so the order of declaration matters. The
    // monitor comes after all it refers to and is therefore destroyed before them.
    AppPaths paths = appPathsFor(dir.path(), dir.path());
    test::FakeClock clock;
    test::FakeTimerHost timers{clock};
    test::SyncMainThread mainThread;
    test::FakeMonitorView view;
    test::FakeSystemInfo system;
    test::FakeLauncher launcher;
    CurlHttp http;
    std::unique_ptr<CMonitor> monitor;

private:
    std::optional<std::string> oldNoProxy_;
};

TEST_F(WebServiceIntegrationTest, TheThreePagesAreAskedAtTheirPathsBelowTheService) {
    test::HttpPeer peer({{kVersionPage, {PeerAnswer(200, "0.99 build 2351\n")}},
                         {kUsersPage, {PeerAnswer(200, "1234\n")}},
                         {kAddUserPage, {PeerAnswer(200, "OK\n")}}});
    ASSERT_TRUE(peer.listening()) << peer.errors();
    set(keys::kMiscCheckUpdates, "1");
    set(keys::kMiscCheckUsers, "1");
    CMonitor& m = started(peer);
    ASSERT_TRUE(m.messages().lanMode());  // the link is up: the count and the version check
    waitUntilIdle();
    m.OnStatsTimer();  // the first tick of the day: the increment
    waitUntilIdle();

    // The exact list also shows that the tick asked for the increment alone: a second read of the
    // count or version would appear twice.
    EXPECT_EQ(targets(peer), (std::vector<std::string>{kAddUserPage, kUsersPage, kVersionPage}));
    for (const auto& r : peer.requests()) {
        EXPECT_EQ(r.method, "GET");
        EXPECT_EQ(r.header("cache-control"), "no-cache");
        // The same version text as the version page answers, which is why the check ends with the
        // already-latest line and no question.
        EXPECT_EQ(r.header("user-agent"), "Quibnet/0.99 build 2351");
    }
    const std::vector<std::string> lines = texts();
    for (const std::string& line :
         {en(str::kGettingLatestVersion), std::string("Latest version : 0.99 build 2351"),
          en(str::kAlreadyLatestVersion), en(str::kGettingRegisteredUsers), std::string("1234 registered users"),
          en(str::kIncrementingDailyUsers), en(str::kRegisteredUsers)}) {
        EXPECT_THAT(lines, Contains(line));
    }
    EXPECT_EQ(m.registeredUsers(), 1234u);
    // The day of the fake clock, not of the machine, recorded once the increment was made.
    EXPECT_EQ(keys::readText(paths.checksIni, keys::kCheckLastDay), "20260301");
    EXPECT_THAT(view.questions, IsEmpty());
}

TEST_F(WebServiceIntegrationTest, EachAnswerOfTheVersionPageGivesItsLinesAndOnlyAnotherVersionIsOffered) {
    const std::string question = en(str::kNewerVersionAvailable);
    const std::string download = std::string(kSite) + "/upgrade/quibnetgfx.zip";
    // One answer of the version page and all that must follow from it. An empty yesNo goes with
    // the cases where no question may be asked.
    struct Case {
        const char* name;
        PeerAnswer answer;
        std::vector<bool> yesNo;
        std::vector<std::string> lines;  // after "Getting last version number"
        std::vector<std::string> questions;
        std::vector<std::string> opened;
    };
    // Any version that differs is offered, even an older one. The line end, LF or CR LF, is not
    // part of the version, and the HTTP status counts before the body: the 500 case carries a
    // valid version and still fails.
    const Case cases[] = {
        {"equal",
         PeerAnswer(200, "0.99 build 2351\r\n"),
         {},
         {"Latest version : 0.99 build 2351", en(str::kAlreadyLatestVersion)},
         {},
         {}},
        {"newer, Yes",
         PeerAnswer(200, "1.00 build 2400\n"),
         {true},
         {"Latest version : 1.00 build 2400"},
         {question + " (version 1.00 build 2400)"},
         {download}},
        {"newer, No",
         PeerAnswer(200, "1.00 build 2400\n"),
         {false},
         {"Latest version : 1.00 build 2400"},
         {question + " (version 1.00 build 2400)"},
         {}},
        {"older: still asked",
         PeerAnswer(200, "0.98 build 2200\n"),
         {false},
         {"Latest version : 0.98 build 2200"},
         {question + " (version 0.98 build 2200)"},
         {}},
        {"a portal's HTML",
         PeerAnswer(200, "<!DOCTYPE html>\n<html><head><title>Wi-Fi</title></head></html>\n"),
         {},
         {"Version check failed: HTTP 200, the answer is not a version number"},
         {},
         {}},
        {"a server error",
         PeerAnswer(500, "1.00 build 2400\n"),
         {},
         {"Version check failed: HTTP 500 (server error)"},
         {},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new peer for each case, so its request list holds that case's requests only.
        test::HttpPeer peer({{kVersionPage, {c.answer}}});
        ASSERT_TRUE(peer.listening()) << peer.errors();
        // Drops the questions and opened addresses recorded in the previous case.
        view = test::FakeMonitorView();
        view.yesNoAnswers.assign(c.yesNo.begin(), c.yesNo.end());
        CMonitor& m = started(peer);
        // Taken after the start, so lines logged while the monitor came up are left out of the
        // comparison.
        const std::size_t before = m.eventLog().lines().size();
        // Automatic checks are off here, as SetUp wrote, so this shows that a check asked for by
        // hand runs regardless.
        ASSERT_TRUE(m.messages().checkVersion());  // as the about box's button sends it
        waitUntilIdle();
        std::vector<std::string> expected = {en(str::kGettingLatestVersion)};
        expected.insert(expected.end(), c.lines.begin(), c.lines.end());
        EXPECT_EQ(texts(before), expected);
        EXPECT_EQ(view.questions, c.questions);
        EXPECT_EQ(view.openedUrls, c.opened);
        // Exactly one request, in the failing cases too: an error is reported, not retried.
        EXPECT_EQ(targets(peer), std::vector<std::string>{kVersionPage});
    }
}

TEST_F(WebServiceIntegrationTest, TheCountReadIsShownAndKeptAfterAFailure) {
    // Three answers for one path, given in turn: a good count, a server error, then a page that is
    // no number although its status is 200.
    test::HttpPeer peer({{kUsersPage,
                          {PeerAnswer(200, "1234\n"), PeerAnswer(500, "<html>Internal error</html>\n"),
                           PeerAnswer(200, "<html>Maintenance</html>\n")}}});
    ASSERT_TRUE(peer.listening()) << peer.errors();
    set(keys::kMiscCheckUsers, "1");
    CMonitor& m = started(peer);
    const std::size_t before = m.eventLog().lines().size();
    // Waiting inside the loop keeps one request at a time, so each answer and its log lines fall
    // in a fixed order.
    for (int i = 0; i < 3; ++i) {
        m.StartGetUsers();
        waitUntilIdle();
    }
    const std::string getting = en(str::kGettingRegisteredUsers);
    // After each failure the log shows the reason and then the last good count again, so 1234
    // appears three times though it was read once.
    EXPECT_THAT(
        texts(before),
        ElementsAre(getting, "1234 registered users", getting,
                    "Reading the number of registered users failed: HTTP 500 (server error)", "1234 registered users",
                    getting, "Reading the number of registered users failed: HTTP 200, the answer is not a number",
                    "1234 registered users"));
    EXPECT_EQ(m.registeredUsers(), 1234u);
}

TEST_F(WebServiceIntegrationTest, WithTheCounterOffNoCounterPageIsEverAskedAndNoDayRecorded) {
    test::HttpPeer peer({{kVersionPage, {PeerAnswer(200, "0.99 build 2351\n")}},
                         {kUsersPage, {PeerAnswer(200, "1234\n")}},
                         {kAddUserPage, {PeerAnswer(200, "OK\n")}}});
    ASSERT_TRUE(peer.listening()) << peer.errors();
    set(keys::kMiscCheckUpdates, "1");
    set(keys::kMiscCheckUsers, "0");
    // Two minutes before midnight: 60 ticks of 15 s are 900 s, so the clock passes 23:59 at the
    // 4th tick, midnight at the 8th, and ends at 00:13 on 2 March.
    clock.setLocal(2026, 3, 1, 23, 58, 0);
    CMonitor& m = started(peer);
    ASSERT_TRUE(m.messages().lanMode());
    // Fifteen minutes of ticks across midnight, the hourly save at 23:59 among them.
    for (int i = 0; i < 60; ++i) {
        clock.advance(15'000);
        m.OnStatsTimer();
    }
    // Called directly as well, since the switch must hold for these entry points and not just for
    // the timer.
    m.StartGetUsers();
    m.StartAddUser();
    waitUntilIdle();
    // The version page is asked at the link-up, which proves the peer was reachable: the counter
    // pages are missing by choice, not for want of a connection.
    EXPECT_EQ(targets(peer), std::vector<std::string>{kVersionPage});
    EXPECT_EQ(keys::readText(paths.checksIni, keys::kCheckLastDay), "");
    // The substring covers the count line and the failure lines alike, so not even a failed
    // attempt may be logged.
    EXPECT_THAT(texts(), Not(Contains(HasSubstr("registered users"))));
}

}  // namespace
}  // namespace quibnet
