// Where the engine asks the web service: the link coming up, the hourly save, the daily counter
// rule of the stats tick, WM_CHECKVERSION and the about box, each under its setting; the download
// question through the view; the about box's buttons. The HTTP client is a fake, the clock too.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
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
#include "fakes/FakeHttp.h"
#include "fakes/FakeLauncher.h"
#include "fakes/FakeMonitorView.h"
#include "fakes/FakeSystemInfo.h"
#include "fakes/FakeTimerHost.h"
#include "fakes/SyncMainThread.h"
#include "fakes/TestSupport.h"
#include "notify/AboutBox.h"

namespace quibnet {
namespace {

using test::FakeHttp;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

// Runs a real CMonitor over fakes and checks which web service pages it requests and what it does
// with the answers. The constructor writes the settings files and started() builds an engine on
// them; a trigger or tick() makes it send, and waitUntilIdle() lets the worker requests finish.
// Only then do the tests read the urls the fake client recorded, the view's recorded calls and the
// event log. Tests that run a table of cases call fresh() before each started(), so nothing
// recorded by one case reaches the next.
constexpr const char* kService = "http://service.example.net/q";
constexpr const char* kVersionPage = "http://service.example.net/q/php/getver.php";
constexpr const char* kUsersPage = "http://service.example.net/q/php/getusers.php";
constexpr const char* kAddUserPage = "http://service.example.net/q/php/adduser.php";
// Step of the fake clock per tick(): four ticks make a minute, so 60 ticks cover 15 minutes.
constexpr std::int64_t kStatsMs = 15'000;

std::string en(StringId id) {
    return tr(id, kLanguageEnglish);
}

class MonitorWebServiceTest : public ::testing::Test {
protected:
    // Both automatic checks start switched off, so a test gets only the requests it turns on
    // itself. The initializers rely on dir being declared before paths, and clock before timers.
    MonitorWebServiceTest() : paths(appPathsFor(dir.path(), dir.path())), timers(clock) {
        // Half past the hour keeps a plain tick away from the hourly save and from the day change
        // after midnight.
        clock.setLocal(2026, 3, 1, 10, 30, 0);
        set(keys::kMiscLanguage, "1");
        set(keys::kMiscCheckUpdates, "0");
        set(keys::kMiscCheckUsers, "0");
        set(keys::kNetworkRouterLan, "1");  // WaitForLink returns at once
        set(keys::kMiscWebService, kService);
        set(keys::kMiscWebSite, "https://www.example.net");
        set(keys::kMiscAuthorMail, "author@example.net");
        set(keys::kMiscListMail, "list@example.net");
        // The same version the program reports for itself, so a version check raises no download
        // question unless a test sets another answer. The counter pages get this text too.
        http->setDefault(FakeHttp::answer(200, "0.99 build 2351\n"));
    }

    // A new screen and a new HTTP client for the next case; the engine that used them goes first.
    void fresh() {
        // The engine was handed the raw pointer http.get(), so it has to be gone before the client
        // is replaced. The settings and checks files are not touched here; a case that needs them
        // clean must write them itself.
        monitor.reset();
        view = test::FakeMonitorView();
        http = std::make_unique<FakeHttp>();
        http->setDefault(FakeHttp::answer(200, "0.99 build 2351\n"));
    }

    CMonitor& started() {
        monitor.reset();  // one engine at a time: it owns the timer handler
        MonitorDeps deps{clock, mainThread, timers, view, system, launcher, paths, nullptr};
        // Hands back an empty SupportLibrary, so the engine starts without any library file in the
        // temporary folder.
        deps.loadSupportLibrary = [](const std::filesystem::path&) { return SupportLibrary(); };
        deps.http = http.get();
        monitor = std::make_unique<CMonitor>(std::move(deps));
        // Starting up sends no request by itself: the "hourly save, updates only" case expects an
        // empty page list although CHECKUPDATES is on.
        mainThread.asEngine([&] { monitor->InitMainWindow(); });
        return *monitor;
    }

    // The workers are real threads, so this polls in real time while the fake clock stands still.
    // The 20 s limit turns a request that never ends into a failure instead of a hang.
    void waitUntilIdle() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (monitor->webServiceRequestsRunning() != 0 && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // A fatal assertion leaves only this function; the test body that called it goes on.
        ASSERT_EQ(monitor->webServiceRequestsRunning(), 0u);
    }
    // One stats tick 15 s after the last, the requests it started run to their end.
    void tick() {
        // The clock moves before the timer call, so the engine sees the new time: set to 23:50:00,
        // the tick runs at 23:50:15.
        clock.advance(kStatsMs);
        mainThread.asEngine([&] { monitor->OnStatsTimer(); });
        waitUntilIdle();
    }

    // Requests come from workers whose order is not fixed, so the urls are sorted before they are
    // compared. Duplicates stay in, so a page asked for twice fails an exact comparison. The
    // sorted order is adduser, getusers, getver.
    std::vector<std::string> pages() const {
        std::vector<std::string> out;
        for (const auto& r : http->requests()) {
            out.push_back(r.url);
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    // Counts since the client was created. A restart through started() alone keeps the same
    // client, so the number then covers both engines.
    std::size_t count(const std::string& page) const {
        const std::vector<std::string> all = pages();
        return static_cast<std::size_t>(std::count(all.begin(), all.end(), page));
    }
    void set(const keys::Key& k, const std::string& value) { keys::write(paths.settingsIni, k, value); }
    // The day as YYYYMMDD, or an empty string when none has been recorded. It is read from the
    // file, not from the engine.
    std::string lastDay() const { return keys::readText(paths.checksIni, keys::kCheckLastDay); }
    std::vector<std::string> texts() const { return test::eventTexts(monitor->eventLog()); }

    test::TempDir dir;
    AppPaths paths;
    test::FakeClock clock;
    test::FakeTimerHost timers;
    test::SyncMainThread mainThread;
    test::FakeMonitorView view;
    test::FakeSystemInfo system;
    test::FakeLauncher launcher;
    // Held by pointer so that fresh() can put a new client, with an empty request list, in its
    // place.
    std::unique_ptr<FakeHttp> http = std::make_unique<FakeHttp>();
    // Declared last so that it is destroyed first, while the client, the view and the clock it
    // works with still exist.
    std::unique_ptr<CMonitor> monitor;
};

// The first two are automatic and follow the settings; the last two are checks the user asks for,
// which run whatever CHECKUPDATES says.
enum class Trigger { LinkUp, HourlySave, CheckVersionMessage, AboutCheckUpdates };

// The engine's own calls run as turns of its thread, so the workers they start send only after.
void fire(CMonitor& m, test::SyncMainThread& engine, test::FakeClock& clock, test::FakeMonitorView& view,
          Trigger trigger) {
    switch (trigger) {
        case Trigger::LinkUp:
            ASSERT_TRUE(m.messages().lanMode());  // router/LAN mode entered: OnLinkUp
            break;
        case Trigger::HourlySave:
            // A tick in the last minute of the hour brings the hourly save. In the table of cases
            // it is also the first tick of the day, so the daily rule acts in the same call.
            clock.setLocal(2026, 3, 1, 10, 59, 15);
            engine.asEngine([&] { m.OnStatsTimer(); });
            break;
        case Trigger::CheckVersionMessage:
            ASSERT_TRUE(m.messages().checkVersion());
            break;
        case Trigger::AboutCheckUpdates:
            // The press is queued before the box opens, because the fake view plays it back while
            // OnCommand is showing the box.
            view.aboutPresses.push_back(ids::kAboutCheckUpdates);
            engine.asEngine([&] { m.OnCommand(ids::kButtonAbout); });
            break;
    }
}

TEST_F(MonitorWebServiceTest, EachTriggerAsksForThePagesItsSettingsLetIt) {
    struct Case {
        const char* name;
        Trigger trigger;
        bool checkUpdates, checkUsers;
        std::vector<std::string> pages;  // sorted
    };
    const Case cases[] = {
        {"link up, both off", Trigger::LinkUp, false, false, {}},
        {"link up, updates", Trigger::LinkUp, true, false, {kVersionPage}},
        {"link up, users", Trigger::LinkUp, false, true, {kUsersPage}},
        {"link up, both", Trigger::LinkUp, true, true, {kUsersPage, kVersionPage}},
        // The hourly save reads the count; the same tick's daily rule makes the day's increment.
        {"hourly save, both off", Trigger::HourlySave, false, false, {}},
        {"hourly save, updates only", Trigger::HourlySave, true, false, {}},
        {"hourly save, users", Trigger::HourlySave, false, true, {kAddUserPage, kUsersPage}},
        // Asked for: whatever CHECKUPDATES says, and the counter is left alone.
        {"WM_CHECKVERSION, both off", Trigger::CheckVersionMessage, false, false, {kVersionPage}},
        {"WM_CHECKVERSION, both on", Trigger::CheckVersionMessage, true, true, {kVersionPage}},
        {"about box, both off", Trigger::AboutCheckUpdates, false, false, {kVersionPage}},
        {"about box, users", Trigger::AboutCheckUpdates, false, true, {kVersionPage}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        // The checks file outlives fresh(). Without this, the 20260301 recorded by one hourly save
        // case would stop the increment expected by a later one and fail its empty-day check.
        keys::write(paths.checksIni, keys::kCheckLastDay, "");
        keys::write(paths.checksIni, keys::kCheckStatsUpdate, "");
        set(keys::kMiscCheckUpdates, c.checkUpdates ? "1" : "0");
        set(keys::kMiscCheckUsers, c.checkUsers ? "1" : "0");
        // The hourly save trigger leaves the clock at 10:59:15, so each case winds it back before
        // its engine starts.
        clock.setLocal(2026, 3, 1, 10, 30, 0);
        CMonitor& m = started();
        fire(m, mainThread, clock, view, c.trigger);
        waitUntilIdle();
        // An exact match, so an extra page fails as much as a missing one. For "hourly save,
        // users" both adduser.php and getusers.php must be there, once each.
        EXPECT_EQ(pages(), c.pages);
        // CHECKUSERS 0: no counter request of any kind, and no record of a day.
        EXPECT_EQ(lastDay(), c.checkUsers && c.trigger == Trigger::HourlySave ? "20260301" : "");
    }
}

TEST_F(MonitorWebServiceTest, WithoutAWebServiceNothingIsAskedAndOnlyACheckAskedForSaysWhy) {
    set(keys::kMiscWebService, "");
    set(keys::kMiscCheckUpdates, "1");
    set(keys::kMiscCheckUsers, "1");
    CMonitor& m = started();
    // Both automatic triggers run on one engine with both settings on, so only the empty service
    // address can be what keeps them quiet.
    for (const Trigger automatic : {Trigger::LinkUp, Trigger::HourlySave}) {
        fire(m, mainThread, clock, view, automatic);
    }
    // Besides one more stats tick, this waits for the workers, so the log is complete before it is
    // searched for the line that must not be there.
    tick();
    EXPECT_THAT(texts(), Not(Contains(en(str::kNoWebService))));
    fire(m, mainThread, clock, view, Trigger::CheckVersionMessage);
    fire(m, mainThread, clock, view, Trigger::AboutCheckUpdates);
    waitUntilIdle();
    EXPECT_THAT(http->requests(), IsEmpty());
    const std::vector<std::string> lines = texts();
    // One line for WM_CHECKVERSION and one for the about box button; the automatic triggers before
    // them added none.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), en(str::kNoWebService)), 2);
    // CHECKUSERS is on and stats ticks ran, yet no day is recorded, because no increment was
    // started.
    EXPECT_EQ(lastDay(), "");
    EXPECT_THAT(lines, Not(Contains(en(str::kGettingLatestVersion))));
    EXPECT_THAT(lines, Not(Contains(en(str::kIncrementingDailyUsers))));
}

TEST_F(MonitorWebServiceTest, TheDownloadQuestionGoesThroughTheViewAndYesOpensTheUpgrade) {
    struct Case {
        const char* name;
        const char* latest;
        std::vector<bool> answers;
        std::vector<std::string> questions;
        std::vector<std::string> opened;
    };
    const std::string question = en(str::kNewerVersionAvailable);
    // The question depends on the version being different, not on it being higher: against 0.99
    // build 2351, both 1.00 build 2400 and 0.98 build 2200 are asked about.
    const Case cases[] = {
        {"equal: no question", "0.99 build 2351", {}, {}, {}},
        {"newer, Yes",
         "1.00 build 2400",
         {true},
         {question + " (version 1.00 build 2400)"},
         {"https://www.example.net/upgrade/quibnetgfx.zip"}},
        {"newer, No", "1.00 build 2400", {false}, {question + " (version 1.00 build 2400)"}, {}},
        {"older, still asked", "0.98 build 2200", {false}, {question + " (version 0.98 build 2200)"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        view.yesNoAnswers.assign(c.answers.begin(), c.answers.end());
        // The answer ends in a newline but the event line expected below does not, so the engine
        // has to strip it before it compares or shows the version.
        http->setDefault(FakeHttp::answer(200, std::string(c.latest) + "\n"));
        CMonitor& m = started();
        ASSERT_TRUE(m.messages().checkVersion());
        waitUntilIdle();
        EXPECT_EQ(view.questions, c.questions);
        EXPECT_EQ(view.openedUrls, c.opened);
        const std::vector<std::string> lines = texts();
        EXPECT_THAT(lines, Contains(std::string("Latest version : ") + c.latest));
        // The "already latest" line and the question exclude each other: one line when nothing was
        // asked, none otherwise.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), en(str::kAlreadyLatestVersion)), c.questions.empty() ? 1 : 0);
    }
    // A desktop that cannot open the download says so in a line.
    fresh();
    // The answer still has to be Yes, since with No the engine would not try to open anything and
    // the line could not appear.
    view.urlsOpen = false;
    view.yesNoAnswers = {true};
    http->setDefault(FakeHttp::answer(200, "1.00 build 2400\n"));
    CMonitor& m = started();
    ASSERT_TRUE(m.messages().checkVersion());
    waitUntilIdle();
    EXPECT_THAT(texts(), Contains("Could not open https://www.example.net/upgrade/quibnetgfx.zip"));
}

TEST_F(MonitorWebServiceTest, TheCountReadIsKeptByTheEngineAcrossAFailedReading) {
    set(keys::kMiscCheckUsers, "1");
    // Queued answers are used in order, one per request, before the default. The first reading
    // therefore gets 1234 and the second the HTTP 500.
    http->queue(FakeHttp::answer(200, "1234\n"));
    http->queue(FakeHttp::answer(500, ""));
    CMonitor& m = started();
    // Zero until a reading has succeeded.
    EXPECT_EQ(m.registeredUsers(), 0u);
    mainThread.asEngine([&] { m.StartGetUsers(); });
    waitUntilIdle();
    EXPECT_EQ(m.registeredUsers(), 1234u);
    mainThread.asEngine([&] { m.StartGetUsers(); });
    waitUntilIdle();
    // A failed reading keeps the last good number rather than falling back to 0.
    EXPECT_EQ(m.registeredUsers(), 1234u);
    const std::vector<std::string> lines = texts();
    // The failed reading also writes the count line, with the number kept from the first, so the
    // text appears twice beside the failure line.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "1234 registered users"), 2);
    EXPECT_THAT(lines, Contains("Reading the number of registered users failed: HTTP 500 (server error)"));
}

// ---------------------------------------------------------------------------------------------
// The daily counter rule

TEST_F(MonitorWebServiceTest, TheDailyIncrementComesAtTheFirstTickAfterFivePastMidnightOnceADay) {
    set(keys::kMiscCheckUsers, "1");
    // Ten minutes before midnight, so that the first day is counted late and the day change
    // follows soon after.
    clock.setLocal(2026, 3, 1, 23, 50, 0);
    started();
    tick();  // 23:50:15, the first tick of a day the program runs
    EXPECT_EQ(count(kAddUserPage), 1u);
    EXPECT_EQ(lastDay(), "20260301");
    // Up to 00:04:59 the counter day is still the 1st; 00:05:00 is the first tick of the 2nd.
    clock.setLocal(2026, 3, 2, 0, 4, 45);
    // Called directly because tick() would first move the clock on by 15 s. This tick runs at
    // 00:04:45 and the tick() below then lands exactly on 00:05:00.
    mainThread.asEngine([&] { monitor->OnStatsTimer(); });
    waitUntilIdle();
    EXPECT_EQ(count(kAddUserPage), 1u);
    tick();  // 00:05:00
    EXPECT_EQ(count(kAddUserPage), 2u);
    EXPECT_EQ(lastDay(), "20260302");
    // Eight ticks run from 00:05:15 to 00:07:00, all within the day just counted, so none may add
    // a request.
    for (int i = 0; i < 8; ++i) {
        tick();
    }
    EXPECT_EQ(count(kAddUserPage), 2u);
    // A day later, at the first tick after 00:05 again.
    clock.setLocal(2026, 3, 3, 0, 5, 10);
    // Called directly again, so the tick runs at 00:05:10: the increment does not need a tick that
    // falls exactly on 00:05:00.
    mainThread.asEngine([&] { monitor->OnStatsTimer(); });
    waitUntilIdle();
    EXPECT_EQ(count(kAddUserPage), 3u);
    EXPECT_EQ(lastDay(), "20260303");
}

TEST_F(MonitorWebServiceTest, ARestartTheSameDayDoesNotCountAgainAndAFailedIncrementIsNotRepeated) {
    set(keys::kMiscCheckUsers, "1");
    http->setDefault(FakeHttp::answer(500, ""));  // every increment fails
    clock.setLocal(2026, 3, 1, 9, 0, 0);
    started();
    tick();
    tick();
    // The first tick's request fails, but the attempt uses up the day, so the second tick sends
    // nothing.
    EXPECT_EQ(count(kAddUserPage), 1u);
    EXPECT_THAT(texts(), Contains("Incrementing the number of daily users failed: HTTP 500 (server error)"));
    // Stopped and started again the same day: CHECKS/LASTDAY holds the day.
    monitor.reset();
    clock.setLocal(2026, 3, 1, 17, 30, 0);
    started();
    tick();
    tick();
    // The client was not replaced at the restart, so this is the total of both runs: the second
    // engine sent no increment.
    EXPECT_EQ(count(kAddUserPage), 1u);
    clock.setLocal(2026, 3, 2, 8, 0, 0);
    tick();
    EXPECT_EQ(count(kAddUserPage), 2u);
}

TEST_F(MonitorWebServiceTest, WithTheCounterOffNoDayIsCountedOrRecorded) {
    set(keys::kMiscCheckUsers, "0");
    clock.setLocal(2026, 3, 1, 23, 58, 0);
    started();
    // From 23:58:00 the 60 ticks end at 00:13:00, past the 00:05 day change, so two counter days
    // go by without a request.
    for (int i = 0; i < 60; ++i) {  // 15 minutes across midnight, the hourly save included
        tick();
    }
    EXPECT_THAT(http->requests(), IsEmpty());
    EXPECT_EQ(lastDay(), "");
    EXPECT_EQ(keys::readText(paths.checksIni, keys::kCheckLastDay), "");
}

TEST_F(MonitorWebServiceTest, AStatusFileThatRefusesTheDayStillCountsOnlyOnceADay) {
    set(keys::kMiscCheckUsers, "1");
    // CHECKS.INI is a folder: nothing can be written into it, nor read from it.
    std::filesystem::create_directories(paths.checksIni);
    clock.setLocal(2026, 3, 1, 9, 0, 0);
    started();
    // Five minutes of ticks. The file cannot hold the day, so a single request shows that the
    // running engine remembers it as well.
    for (int i = 0; i < 20; ++i) {
        tick();
    }
    EXPECT_EQ(count(kAddUserPage), 1u);
    clock.setLocal(2026, 3, 2, 9, 0, 0);
    tick();
    tick();
    // The remembered value is a day, not a mere "done" mark: the new date allows one more request,
    // and the second tick adds none.
    EXPECT_EQ(count(kAddUserPage), 2u);
}

// ---------------------------------------------------------------------------------------------
// The about box

TEST_F(MonitorWebServiceTest, TheAboutBoxComesFromTheButtonAndTheTrayWithTheAddressesOfTheSettings) {
    CMonitor& m = started();
    // Enabled in both places, whatever the link state.
    for (const bool connected : {false, true}) {
        // Set both ways because other tray commands follow the link state, while the about command
        // must stay enabled.
        m.SetLinkState(connected);
        EXPECT_TRUE(view.isEnabled(ids::kButtonAbout));
        ASSERT_NE(view.trayItem(ids::kCmdAbout), nullptr);
        EXPECT_TRUE(view.trayItem(ids::kCmdAbout)->enabled);
        EXPECT_FALSE(CMonitor::notYetAvailable(ids::kCmdAbout));
    }
    m.OnCommand(ids::kButtonAbout);
    set(keys::kMiscWebSite, "https://other.example.org");
    set(keys::kMiscListMail, "");
    m.OnCommand(ids::kCmdAbout);
    // Both boxes come from the same engine: the first opened before the settings changed, the
    // second after.
    ASSERT_EQ(view.aboutBoxes.size(), 2u);
    EXPECT_EQ(view.aboutBoxes[0].versionLine, "Quibnet version 0.99 build 2351");
    // The setting has no trailing slash; the address shown has one added.
    EXPECT_EQ(view.aboutBoxes[0].button(ids::kAboutWebSite)->address, "https://www.example.net/");
    EXPECT_EQ(view.aboutBoxes[0].button(ids::kAboutJoinList)->address, "mailto:list@example.net?subject=subscribe");
    // Read when the box opens: the settings of that moment.
    EXPECT_EQ(view.aboutBoxes[1].button(ids::kAboutWebSite)->address, "https://other.example.org/");
    // An empty list address leaves the button in the box but disabled.
    EXPECT_FALSE(view.aboutBoxes[1].button(ids::kAboutJoinList)->enabled());
    EXPECT_THAT(view.openedUrls, IsEmpty());  // closed without a button
}

TEST_F(MonitorWebServiceTest, EachButtonOfTheAboutBoxDoesItsAction) {
    struct Case {
        int button;
        std::vector<std::string> opened;
        std::vector<std::string> pages;
    };
    const Case cases[] = {
        {ids::kAboutJoinList, {"mailto:list@example.net?subject=subscribe"}, {}},
        {ids::kAboutWriteAuthor, {"mailto:author@example.net?subject=Quibnet"}, {}},
        {ids::kAboutForum, {"https://www.example.net/forum/"}, {}},
        {ids::kAboutCheckUpdates, {}, {kVersionPage}},
        {ids::kAboutBetaVersions, {"https://www.example.net/beta/"}, {}},
        {ids::kAboutWebSite, {"https://www.example.net/"}, {}},
        {ids::kAboutOk, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        fresh();
        CMonitor& m = started();
        // One press per box. The expected lists show that a button either opens one address, sends
        // one version check or, for OK, does neither.
        view.aboutPresses = {c.button};
        // Run as an engine turn because the update button starts a worker, which must send only
        // after the turn.
        mainThread.asEngine([&] { m.OnCommand(ids::kCmdAbout); });
        waitUntilIdle();
        EXPECT_EQ(view.openedUrls, c.opened);
        EXPECT_EQ(pages(), c.pages);
    }
}

}  // namespace
}  // namespace quibnet
