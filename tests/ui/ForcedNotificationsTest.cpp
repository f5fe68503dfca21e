// The tray's three forced notifications, chosen from the tray menu of the real window and engine:
// the DNS update asks first (No is the default; No starts nothing), the FTP page and the IP mail
// start their workers at once. The HTTP and FTP clients are fakes; the IP mail goes to a closed
// port of 127.0.0.1, so its worker ends at its failure line. Workers report through the GUI's
// own main thread, served by the event loop the test runs while it waits for them.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/Controls.h"
#include "app/Monitor.h"
#include "app/ui/MonitorDlg.h"
#include "base/SecretSettings.h"
#include "base/SettingsKeys.h"
#include "base/StringTable.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeFtp.h"
#include "fakes/FakeHttp.h"
#include "fakes/FakeLauncher.h"
#include "fakes/FakeSystemInfo.h"
#include "fakes/FakeTimerHost.h"
#include "fakes/TestSupport.h"
#include "platform/qt/QtMainThread.h"
#include "tools/TimeoutSocket.h"
#include "ui/ModalAnswers.h"
#include "ui/TrayChoice.h"

namespace quibnet {
namespace {

constexpr const char* kAddress = "81.10.20.30";
constexpr const char* kUpdateHost = "http://127.0.0.1:8245";
constexpr int kWorkerLimitMs = 20000;

using test::answerNextBox;
using test::BoxSeen;

class ForcedNotificationsTest : public ::testing::Test {
protected:
    void SetUp() override {
        set(keys::kMiscLanguage, "1");
        set(keys::kMiscCheckUpdates, "0");
        set(keys::kMiscCheckUsers, "0");
        set(keys::kMiscSplashWindow, "0");
        set(keys::kRasCheckRas, "60");
        set(keys::kNetworkRouterLan, "1");
        const SecretSettings secrets(paths.settingsIni, key);
        set(keys::kDnsUser, "joe");
        ASSERT_TRUE(secrets.WriteSecretSetting(keys::kDnsPwd.section, keys::kDnsPwd.name, "dns s3cret"));
        set(keys::kDnsHost, "joe.example.net");
        set(keys::kDnsUpdateUrl, kUpdateHost);
        set(keys::kConfigFtp, "ftp.example.net");
        set(keys::kConfigUser, "joe");
        ASSERT_TRUE(secrets.WriteSecretSetting(keys::kConfigPwd.section, keys::kConfigPwd.name, "ftp s3cret"));
        test::writeFile(paths.ipPageTemplate, "<P>#NEWIP#</P>");
        // A user URL list too: no forced command runs it.
        test::writeFile(paths.appDir / "QUIBNET.WEB", "http://127.0.0.1:8080/set?ip=#IP#\n");
        set(keys::kEmailServer, "127.0.0.1:1");
        set(keys::kEmailFromAddress, "me@example.net");
        set(keys::kEmailToAddress, "you@example.net");
        // Recorded already: the page's report below changes nothing and notifies nothing.
        keys::write(paths.checksIni, keys::kCheckIpAddress, kAddress);
        http.setDefault(test::FakeHttp::answer(200, "nochg 81.10.20.30\n"));

        dlg = std::make_unique<CMonitorDlg>();
        MonitorDeps deps{clock, mainThread, timers, dlg->view(), system, launcher, paths, key};
        deps.loadSupportLibrary = [](const std::filesystem::path&) { return SupportLibrary(); };
        deps.http = &http;
        deps.ftp = &ftp;
        monitor = std::make_unique<CMonitor>(std::move(deps));
        dlg->attach(*monitor);
        dlg->setQuitHandler([](int) {});
        monitor->InitMainWindow();
        dlg->showAtStart();
        // What the supervisor reports first in router/LAN mode: the link is up, then the page's text.
        ASSERT_TRUE(monitor->messages().lanMode());
        ASSERT_TRUE(monitor->messages().linkUp(kAddress));
        ASSERT_EQ(monitor->currentAddress(), kAddress);
        ASSERT_EQ(monitor->notificationsRunning(), 0u);
        linesBefore = eventTexts().size();
    }

    void TearDown() override {
        monitor.reset();
        dlg.reset();
    }

    void set(const keys::Key& k, const std::string& value) { keys::write(paths.settingsIni, k, value); }

    void choose(int command) { test::chooseInTray(dlg->tray(), command); }
    // Runs the event loop until every worker has ended.
    bool workersEnded() {
        return QTest::qWaitFor([this] { return monitor->notificationsRunning() == 0; }, kWorkerLimitMs);
    }
    // The texts of the window's event list since the set-up.
    std::vector<std::string> eventTexts() const {
        std::vector<std::string> out;
        const QListWidget& list = dlg->eventList();
        for (int i = 0; i < list.count(); ++i) {
            out.push_back(list.item(i)->text().section(" : ", 1).toStdString());
        }
        return out;
    }
    std::vector<std::string> newLines() const {
        const std::vector<std::string> all = eventTexts();
        return {all.begin() + static_cast<std::ptrdiff_t>(linesBefore), all.end()};
    }
    static std::string en(StringId id) { return tr(id, kLanguageEnglish); }
    static bool has(const std::vector<std::string>& lines, const std::string& text) {
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }

    test::TempDir dir;
    AppPaths paths = appPathsFor(dir.path(), dir.path());
    std::shared_ptr<const SecretKey> key = std::make_shared<const SecretKey>();
    test::FakeClock clock;
    QtMainThread mainThread;
    test::FakeTimerHost timers{clock};
    test::FakeSystemInfo system;
    test::FakeLauncher launcher;
    test::FakeHttp http;
    test::FakeFtp ftp;
    std::unique_ptr<CMonitorDlg> dlg;
    std::unique_ptr<CMonitor> monitor;
    std::size_t linesBefore = 0;
};

TEST_F(ForcedNotificationsTest, DnsUpdateAsksWithNoAsDefaultAndStartsNothingOnNo) {
    BoxSeen seen;
    answerNextBox(QMessageBox::No, &seen);
    choose(ids::kCmdForceDns);
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.text.toStdString(), en(str::kConfirmForceDnsUpdate));
    EXPECT_EQ(seen.icon, QMessageBox::Question);
    EXPECT_EQ(seen.buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(seen.defaultButton, QMessageBox::No);
    EXPECT_EQ(monitor->notificationsRunning(), 0u);  // a worker counts from its start
    EXPECT_TRUE(http.requests().empty());
    EXPECT_TRUE(newLines().empty());

    BoxSeen again;
    answerNextBox(QMessageBox::Yes, &again);
    choose(ids::kCmdForceDns);
    ASSERT_TRUE(again.shown);
    ASSERT_TRUE(workersEnded());
    // The DynDNS update alone, with the current address: the user URL list is not run.
    const auto requests = http.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].url, std::string(kUpdateHost) +
                                   "/nic/update?system=dyndns&hostname=joe.example.net&myip=81.10.20.30"
                                   "&wildcard=OFF&offline=NO");
    EXPECT_EQ(requests[0].basicUser, "joe");
    const std::vector<std::string> lines = newLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), en(str::kHttpConnectionAttempt));
    EXPECT_EQ(lines.back(), en(str::kHttpUpdateSuccessful));
    EXPECT_TRUE(ftp.logins().empty());
}

TEST_F(ForcedNotificationsTest, FtpUpdateStartsTheUploadWithoutAQuestion) {
    choose(ids::kCmdForceFtp);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    ASSERT_TRUE(workersEnded());
    EXPECT_EQ(ftp.putContents(), (std::vector<std::string>{"<P>81.10.20.30</P>\r\n"}));
    const std::vector<std::string> lines = newLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), en(str::kFtpConnectionAttempt));
    EXPECT_EQ(lines.back(), en(str::kFtpUpdateTerminated));
    EXPECT_TRUE(has(lines, en(str::kFtpUpdateSuccessful)));
    EXPECT_TRUE(http.requests().empty());
}

TEST_F(ForcedNotificationsTest, IpMailStartsItsWorkerWithoutAQuestion) {
    choose(ids::kCmdForceIpMail);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    ASSERT_TRUE(workersEnded());
    const std::vector<std::string> lines = newLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), en(str::kIpMailAttempt));
    EXPECT_EQ(lines.back(), en(str::kIpMailFailed));  // nothing listens on the mail port
    EXPECT_TRUE(http.requests().empty());
    EXPECT_TRUE(ftp.logins().empty());
}

// The question of a mail server that says nothing: the window's Retry/Cancel box.
TEST_F(ForcedNotificationsTest, SilentServerQuestionIsARetryCancelBox) {
    const std::string caption = tr(str::kNoAnswerCaption, kLanguageEnglish);
    const std::string question = tr(str::kNoAnswerQuestion, kLanguageEnglish);
    for (const auto answer : {QMessageBox::Retry, QMessageBox::Cancel}) {
        BoxSeen seen;
        answerNextBox(answer, &seen);
        EXPECT_EQ(dlg->view().askRetryCancel(caption, question), answer == QMessageBox::Retry);
        ASSERT_TRUE(seen.shown);
        EXPECT_EQ(seen.caption.toStdString(), caption);
        EXPECT_EQ(seen.text.toStdString(), question);
        EXPECT_EQ(seen.buttons, QMessageBox::Retry | QMessageBox::Cancel);
    }
}

}  // namespace
}  // namespace quibnet
