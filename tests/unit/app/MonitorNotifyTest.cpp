// Where the engine starts the four notifications of an address change, and the tray's three
// forced commands. The clients are fakes; the IP mail's server is a closed port of 127.0.0.1,
// so its worker runs to its failure line at once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/Controls.h"
#include "app/Monitor.h"
#include "base/ProfileStore.h"
#include "base/SecretSettings.h"
#include "base/SettingsKeys.h"
#include "base/StringTable.h"
#include "fakes/EventTexts.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeFtp.h"
#include "fakes/FakeHttp.h"
#include "fakes/FakeLauncher.h"
#include "fakes/FakeMonitorView.h"
#include "fakes/FakeSystemInfo.h"
#include "fakes/FakeTimerHost.h"
#include "fakes/SyncMainThread.h"
#include "fakes/TestSupport.h"

namespace quibnet {
namespace {

using ::testing::Contains;
using ::testing::IsEmpty;
using ::testing::Not;

constexpr const char* kDnsPassword = "dns s3cret";
constexpr const char* kFtpPassword = "ftp s3cret";
constexpr const char* kUpdateHost = "http://127.0.0.1:8245";
constexpr const char* kUserUrl = "http://127.0.0.1:8080/set?ip=#IP#";

std::string dynDnsUrl(const std::string& address) {
    return std::string(kUpdateHost) + "/nic/update?system=dyndns&hostname=joe.example.net&myip=" + address +
           "&wildcard=OFF&offline=NO";
}

class MonitorNotifyTest : public ::testing::Test {
protected:
    MonitorNotifyTest() : paths(appPathsFor(dir.path(), dir.path())), timers(clock) {
        clock.setLocal(2026, 12, 22, 10, 30, 5);
        set(keys::kMiscLanguage, "1");
        set(keys::kMiscCheckUpdates, "0");
        set(keys::kMiscCheckUsers, "0");
        set(keys::kNetworkRouterLan, "1");  // the link is up whenever the engine runs: no wait
        http.setDefault(test::FakeHttp::answer(200, "good 81.10.20.30\n"));
    }

    // Every notification configured: both accounts, the page and its template, the list, the mail.
    void configureAll() {
        const SecretSettings secrets(paths.settingsIni, key);
        set(keys::kDnsUser, "joe");
        ASSERT_TRUE(secrets.WriteSecretSetting(keys::kDnsPwd.section, keys::kDnsPwd.name, kDnsPassword));
        set(keys::kDnsHost, "joe.example.net");
        set(keys::kDnsUpdateUrl, kUpdateHost);
        set(keys::kConfigFtp, "ftp.example.net");
        set(keys::kConfigUser, "joe");
        ASSERT_TRUE(secrets.WriteSecretSetting(keys::kConfigPwd.section, keys::kConfigPwd.name, kFtpPassword));
        test::writeFile(paths.ipPageTemplate, "<P>#NEWIP# was #OLDIP#</P>");
        test::writeFile(paths.appDir / "QUIBNET.WEB", std::string(kUserUrl) + "\n");
        set(keys::kEmailServer, "127.0.0.1:1");
        set(keys::kEmailFromAddress, "me@example.net");
        set(keys::kEmailToAddress, "you@example.net");
    }

    CMonitor& started() {
        MonitorDeps deps{clock, mainThread, timers, view, system, launcher, paths, key};
        deps.loadSupportLibrary = [](const std::filesystem::path&) { return SupportLibrary(); };
        deps.http = &http;
        deps.ftp = &ftp;
        monitor = std::make_unique<CMonitor>(std::move(deps));
        monitor->InitMainWindow();
        EXPECT_TRUE(monitor->messages().lanMode());  // the supervisor's first report in this mode
        return *monitor;
    }

    // The workers run on threads of their own: waits (bounded) until they have all ended.
    void waitUntilIdle() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (monitor->notificationsRunning() != 0 && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_EQ(monitor->notificationsRunning(), 0u);
    }

    void set(const keys::Key& k, const std::string& value) { keys::write(paths.settingsIni, k, value); }
    std::string checks(const keys::Key& k) const { return keys::readText(paths.checksIni, k); }
    std::vector<std::string> textsFrom(std::size_t from) const { return test::eventTexts(monitor->eventLog(), from); }
    std::size_t lineCount() const { return monitor->eventLog().lines().size(); }
    // In alphabetical order: the workers run at once.
    std::vector<std::string> requestedUrls() const {
        std::vector<std::string> out;
        for (const auto& r : http.requests()) {
            out.push_back(r.url);
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    static std::string en(StringId id) { return tr(id, kLanguageEnglish); }

    test::TempDir dir;
    AppPaths paths;
    std::shared_ptr<const SecretKey> key = std::make_shared<const SecretKey>();
    test::FakeClock clock;
    test::FakeTimerHost timers;
    test::SyncMainThread mainThread;
    test::FakeMonitorView view;
    test::FakeSystemInfo system;
    test::FakeLauncher launcher;
    test::FakeHttp http;
    test::FakeFtp ftp;
    std::unique_ptr<CMonitor> monitor;
};

TEST_F(MonitorNotifyTest, EachChangeStartsTheFourNotificationsWithTheOldAndTheNewAddress) {
    configureAll();
    CMonitor& m = started();

    ASSERT_TRUE(m.messages().linkUp("81.10.20.30"));
    waitUntilIdle();
    // DynDNS with the account as basic credentials, the user URL with the address put in.
    EXPECT_EQ(requestedUrls(),
              (std::vector<std::string>{"http://127.0.0.1:8080/set?ip=81.10.20.30", dynDnsUrl("81.10.20.30")}));
    for (const auto& r : http.requests()) {
        if (r.url == dynDnsUrl("81.10.20.30")) {
            EXPECT_EQ(r.basicUser, "joe");
            EXPECT_TRUE(r.passwordGiven);
        }
    }
    EXPECT_EQ(ftp.putContents(), (std::vector<std::string>{"<P>81.10.20.30 was <NULL></P>\r\n"}));
    EXPECT_EQ(ftp.logins().at(0).password, kFtpPassword);
    const std::vector<std::string> first = textsFrom(0);
    EXPECT_THAT(first, Contains("Comparing IP addresses <NULL> - 81.10.20.30"));
    EXPECT_THAT(first, Contains(en(str::kIpMailAttempt)));
    EXPECT_THAT(first, Contains(en(str::kIpMailFailed)));  // nothing listens on the mail port
    EXPECT_THAT(first, Contains(en(str::kHttpUpdateSuccessful)));
    EXPECT_THAT(first, Contains(en(str::kFtpUpdateSuccessful)));
    EXPECT_EQ(checks(keys::kCheckHttpUpdate), "1");
    EXPECT_EQ(checks(keys::kCheckFtpUpdate), "1");
    for (const std::string& line : first) {
        EXPECT_EQ(line.find(kDnsPassword), std::string::npos) << line;
        EXPECT_EQ(line.find(kFtpPassword), std::string::npos) << line;
    }

    // The same address again (the next report a minute later) notifies nothing.
    const std::size_t requests = http.requests().size();
    const std::size_t lines = lineCount();
    ASSERT_TRUE(m.messages().linkUp("81.10.20.30"));
    EXPECT_EQ(m.notificationsRunning(), 0u);
    EXPECT_EQ(http.requests().size(), requests);
    EXPECT_EQ(lineCount(), lines);

    // A second change: the page shows the address before it.
    ASSERT_TRUE(m.messages().linkUp("81.10.20.31"));
    waitUntilIdle();
    EXPECT_EQ(http.requests().size(), requests + 2);
    EXPECT_THAT(requestedUrls(), Contains(dynDnsUrl("81.10.20.31")));
    EXPECT_EQ(ftp.putContents().back(), "<P>81.10.20.31 was 81.10.20.30</P>\r\n");
}

TEST_F(MonitorNotifyTest, IncompleteSettingsStartNothing) {
    CMonitor& m = started();
    ASSERT_TRUE(m.messages().linkUp("81.10.20.30"));
    EXPECT_EQ(m.notificationsRunning(), 0u);
    EXPECT_THAT(textsFrom(0), Contains("Comparing IP addresses <NULL> - 81.10.20.30"));
    EXPECT_THAT(textsFrom(0), Not(Contains(en(str::kIpMailAttempt))));
    EXPECT_THAT(http.requests(), IsEmpty());
    EXPECT_THAT(ftp.logins(), IsEmpty());
}

TEST_F(MonitorNotifyTest, ForcedDnsUpdateAsksWithNoAsDefaultAndStartsNothingOnNo) {
    configureAll();
    keys::write(paths.checksIni, keys::kCheckIpAddress, "81.10.20.30");  // no change at the report
    CMonitor& m = started();
    ASSERT_TRUE(m.messages().linkUp("81.10.20.30"));
    const std::size_t before = lineCount();

    view.yesNoAnswers = {false};
    m.OnCommand(ids::kCmdForceDns);
    EXPECT_EQ(view.questions, (std::vector<std::string>{en(str::kConfirmForceDnsUpdate)}));
    EXPECT_EQ(view.questionsDefaultNo, (std::vector<bool>{true}));
    EXPECT_EQ(m.notificationsRunning(), 0u);
    EXPECT_THAT(http.requests(), IsEmpty());
    EXPECT_EQ(lineCount(), before);

    // Yes: the DynDNS update alone, with the current address; the user URL list is not run.
    view.yesNoAnswers = {true};
    m.OnCommand(ids::kCmdForceDns);
    waitUntilIdle();
    EXPECT_EQ(requestedUrls(), (std::vector<std::string>{dynDnsUrl("81.10.20.30")}));
    const std::vector<std::string> lines = textsFrom(before);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], en(str::kHttpConnectionAttempt));
    EXPECT_EQ(lines[1], std::string(kUpdateHost) +
                            "/nic/update?system=dyndns&hostname=joe.example.net&myip=81.10.20.30&wildcard=OFF"
                            "&offline=NO");
    EXPECT_THAT(lines, Contains(en(str::kHttpUpdateSuccessful)));
    EXPECT_THAT(ftp.logins(), IsEmpty());
    EXPECT_THAT(lines, Not(Contains(en(str::kIpMailAttempt))));
}

TEST_F(MonitorNotifyTest, ForcedFtpAndIpMailStartOnlyTheirOwnWorkerWithoutAQuestion) {
    configureAll();
    keys::write(paths.checksIni, keys::kCheckIpAddress, "81.10.20.30");
    CMonitor& m = started();
    ASSERT_TRUE(m.messages().linkUp("81.10.20.30"));

    m.OnCommand(ids::kCmdForceFtp);
    waitUntilIdle();
    EXPECT_EQ(ftp.putContents(), (std::vector<std::string>{"<P>81.10.20.30 was 81.10.20.30</P>\r\n"}));
    EXPECT_THAT(textsFrom(0), Not(Contains(en(str::kIpMailAttempt))));

    const std::size_t before = lineCount();
    m.OnCommand(ids::kCmdForceIpMail);
    waitUntilIdle();
    const std::vector<std::string> lines = textsFrom(before);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), en(str::kIpMailAttempt));
    EXPECT_EQ(lines.back(), en(str::kIpMailFailed));
    EXPECT_EQ(ftp.logins().size(), 1u);
    EXPECT_THAT(http.requests(), IsEmpty());
    EXPECT_THAT(view.questions, IsEmpty());
}

// Forced before any address check: the page shows "<NULL>" as the previous address, as the
// automatic path does when nothing was ever recorded, not an empty text.
TEST_F(MonitorNotifyTest, ForcedPageBeforeAnyCheckShowsTheNoRecordMarker) {
    configureAll();
    CMonitor& m = started();
    m.OnCommand(ids::kCmdForceFtp);
    waitUntilIdle();
    EXPECT_EQ(ftp.putContents(), (std::vector<std::string>{"<P> was <NULL></P>\r\n"}));
}

}  // namespace
}  // namespace quibnet
