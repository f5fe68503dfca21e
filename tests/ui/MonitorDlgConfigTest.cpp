// The configuration sheet run by the real window and engine on fakes: the first run's wizard
// after the language chooser, in French, whose Finish makes the engine read what it wrote; the
// Setup button's sheet whose OK does the same; the session's autostart entry naming this program.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QWizard>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/Controls.h"
#include "app/Monitor.h"
#include "app/ui/LanguageDlg.h"
#include "app/ui/MonitorDlg.h"
#include "base/SettingsKeys.h"
#include "config/ui/CfgPage.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeDialer.h"
#include "fakes/FakeLauncher.h"
#include "fakes/FakeSystemInfo.h"
#include "fakes/FakeTimerHost.h"
#include "fakes/SyncMainThread.h"
#include "fakes/TestSupport.h"

namespace quibnet {
namespace {

using ::testing::HasSubstr;

// XDG_CONFIG_HOME pointed at a folder of the test for as long as the object lives.
class ConfigHome {
public:
    // Copies the old value into a string before setenv, because the pointer from getenv need not
    // survive a change of the environment.
    explicit ConfigHome(const std::filesystem::path& dir) {
        if (const char* was = std::getenv("XDG_CONFIG_HOME")) {
            saved_ = was;
        }
        ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    }
    ~ConfigHome() {
        // A variable that was not set is removed again rather than left empty.
        if (saved_) {
            ::setenv("XDG_CONFIG_HOME", saved_->c_str(), 1);
        } else {
            ::unsetenv("XDG_CONFIG_HOME");
        }
    }

private:
    std::optional<std::string> saved_;
};

// Puts the real window and engine on fakes in a temporary folder. A test calls answeredBefore()
// first if it wants no first run, then start(), then InitMainWindow(). Tests that open modal
// windows arm answerModals() before the call that blocks.
class MonitorDlgConfigTest : public ::testing::Test {
protected:
    MonitorDlgConfigTest() {
        // Loopback has index 1 and eth0 index 2; the wizard test expects index 1 and "lo" in the
        // saved settings.
        system.adapterList = {AdapterInfo{"lo", 1, std::nullopt, 65536u, "lo"},
                              AdapterInfo{"eth0 (e1000e)", 2, 1'000'000'000ULL, 1500u, "eth0"}};
    }
    std::filesystem::path ini() const { return dir.path() / kSettingsFileName; }

    // The window comes first because the engine's dependencies take its view; attach() then gives
    // the window its engine. The empty quit handler keeps a quit from ending the test program.
    void start() {
        dlg = std::make_unique<CMonitorDlg>();
        MonitorDeps deps{clock,  mainThread, timers, dlg->view(), system, launcher, appPathsFor(dir.path(), dir.path()),
                         nullptr};
        deps.dialer = &dialer;
        monitor = std::make_unique<CMonitor>(std::move(deps));
        dlg->attach(*monitor);
        dlg->setQuitHandler([](int) {});
    }
    // Must run before InitMainWindow(), which loads this file; without it the first-run chooser,
    // wizard and questions would come up.
    void answeredBefore() {
        test::writeFile(ini(),
                        "[MISCELLANEOUS]\r\nLANGUAGE=1\r\nCHECKUPDATES=0\r\nCHECKUSERS=0\r\nSPLASHWINDOW=0\r\n"
                        "[RAS]\r\nCHECKRAS=60\r\n");
    }
    // Runs `step` on the modal window the code under test shows, from inside its own loop; each
    // step closes the window it answers.
    void answerModals(const std::function<void(QWidget*)>& step) {
        // The slot keeps a copy of step, which refers to locals of the test, so each test stops
        // the timer before those locals go.
        QObject::connect(&answerer_, &QTimer::timeout, [step] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                step(modal);
            }
        });
        answerer_.start(10);
    }

    // Declared in order of need: configHome uses dir and timers uses clock. Destruction runs
    // backwards, so the timer goes first, then the engine, then the window whose view it uses, and
    // the fakes last.
    test::TempDir dir;
    ConfigHome configHome{dir.path() / "config"};
    test::FakeClock clock;
    test::SyncMainThread mainThread;
    test::FakeTimerHost timers{clock};
    test::FakeSystemInfo system;
    test::FakeLauncher launcher;
    test::FakeDialer dialer;
    std::unique_ptr<CMonitorDlg> dlg;
    std::unique_ptr<CMonitor> monitor;
    QTimer answerer_;
};

// One handler answers the whole chain by the type of the window: chooser, wizard, then message
// boxes. InitMainWindow() returns only when they are all closed, so the checks on the collected
// texts come after it.
TEST_F(MonitorDlgConfigTest, TheFirstRunWizardFollowsTheChooserInFrenchAndFinishIsLoaded) {
    start();
    QString next, finish, cancel;
    int questions = 0;
    answerModals([&](QWidget* modal) {
        if (auto* chooser = qobject_cast<CLanguageDlg*>(modal)) {
            chooser->goButton().click();  // French, preselected
        }
        if (auto* wizard = qobject_cast<QWizard*>(modal)) {
            // The texts are copied here because the wizard is closed by the time they are
            // compared.
            next = wizard->buttonText(QWizard::NextButton);
            finish = wizard->buttonText(QWizard::FinishButton);
            cancel = wizard->buttonText(QWizard::CancelButton);
            auto* url = wizard->currentPage()->findChild<QLineEdit*>(QStringLiteral("1202"));
            url->setText(QStringLiteral("http://127.0.0.1:8080/ip"));
            // Steps through the pages one by one up to the last id, where Finish is clicked.
            while (wizard->currentId() != wizard->pageIds().back()) {
                wizard->next();
            }
            wizard->button(QWizard::FinishButton)->click();
        }
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            ++questions;
            // The mnemonic '&' is removed first, since its place in the text does not matter here.
            EXPECT_EQ(box->button(QMessageBox::No)->text().remove('&'), "Non") << "the toolkit speaks French";
            box->button(QMessageBox::No)->click();
        }
    });
    monitor->InitMainWindow();
    answerer_.stop();

    EXPECT_EQ(next, "Suivant >");
    EXPECT_EQ(finish, "Terminer");
    EXPECT_EQ(cancel, "Annuler");
    EXPECT_EQ(questions, 2);
    EXPECT_EQ(monitor->language(), 0);
    EXPECT_TRUE(monitor->routerLanMode());
    EXPECT_EQ(keys::readText(ini(), keys::kNetworkMyIpUrl), "http://127.0.0.1:8080/ip");
    // The file is checked as text and the engine's settings as a number, which shows both that
    // Finish wrote the index and that the engine read it.
    EXPECT_EQ(keys::readText(ini(), keys::kNetworkNicIndex), "1");
    EXPECT_EQ(keys::readText(ini(), keys::kNetworkNicDesc), "lo");
    EXPECT_EQ(monitor->settings().nicIndex, 1);
}

TEST_F(MonitorDlgConfigTest, SetupOpensTheSheetAndOkMakesTheEngineReadIt) {
    answeredBefore();
    start();
    monitor->InitMainWindow();
    ASSERT_TRUE(dlg->button(ids::kButtonSetup)->isEnabled());
    answerModals([&](QWidget* modal) {
        auto* tabs = modal->findChild<QTabWidget*>();
        // A modal window without tabs is left alone; the timer looks again 10 ms later.
        if (tabs == nullptr) {
            return;
        }
        // Not a window of the main window's: its skin (buttons, labels) stays off the sheet.
        EXPECT_EQ(modal->parentWidget(), nullptr);
        EXPECT_FALSE(modal->findChild<QPushButton*>()->styleSheet().contains(QStringLiteral("background")));
        tabs->setCurrentIndex(1);  // Net
        // Searched in the current tab only, so the index set just before must be the page that
        // holds this field.
        auto* badIp = tabs->currentWidget()->findChild<QLineEdit*>(QStringLiteral("1033"));
        badIp->setText(QStringLiteral("10.1.2.3"));
        tabs->setCurrentIndex(8);  // Misc: start with the session
        tabs->currentWidget()->findChild<QPushButton*>(QStringLiteral("1109"))->click();
        modal->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    // Returns once OK has closed the sheet, so the engine's settings can be checked right after.
    dlg->button(ids::kButtonSetup)->click();
    answerer_.stop();
    EXPECT_EQ(monitor->settings().badIp, "10.1.2.3");
    // The entry starts this very program.
    const auto entry = dir.path() / "config" / "autostart" / "quibnet.desktop";
    ASSERT_TRUE(std::filesystem::exists(entry));
    // The line breaks on both sides make this a match of the whole Exec line, with nothing before
    // or after the path.
    EXPECT_THAT(test::readFile(entry),
                HasSubstr("\nExec=" + QCoreApplication::applicationFilePath().toStdString() + "\n"));
}

}  // namespace
}  // namespace quibnet
