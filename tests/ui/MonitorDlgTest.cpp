/*
 * Drives the real main window and the real engine together, with the clock, timers, launcher and
 * system information faked. A test usually writes a settings file, builds the window and the
 * engine, attaches them and runs the start-up sequence; it then clicks buttons, triggers tray
 * actions or calls the engine, and looks at what the window shows. Quits are recorded in quitCodes
 * instead of ending the program. Where a call opens a modal box, the answer has to be queued
 * before the call, because the call does not return until the box is closed.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWizard>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/Controls.h"
#include "app/Monitor.h"
#include "app/ui/LanguageDlg.h"
#include "app/ui/MainWindowLayout.h"
#include "app/ui/MonitorDlg.h"
#include "base/ProfileStore.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeLauncher.h"
#include "fakes/FakeSystemInfo.h"
#include "fakes/FakeTimerHost.h"
#include "fakes/SyncMainThread.h"
#include "fakes/TestSupport.h"
#include "platform/qt/SessionEndWatch.h"
#include "traffic/ui/StatsDlg.h"
#include "ui/ModalAnswers.h"

// Readable QStrings in failure messages.
static void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace quibnet {
namespace {

using test::answerNextBox;
using test::BoxSeen;
using test::TempDir;

// The value of LANGUAGE in the settings file, which is also the position in the chooser's list: 0
// is French.
constexpr int kFrench = 0;
constexpr int kEnglish = 1;

// The window and the real engine on fakes, in a fresh app folder.
class MonitorDlgTest : public ::testing::Test {
protected:
    // A settings file that asks no question at load and keeps the window up for a minute.
    void writeSettings(int language) {
        // Replaces the whole file, so it has to run before InitMainWindow() loads it. With the
        // file present the first-run chooser stays away.
        test::writeFile(dir.path() / kSettingsFileName, "[MISCELLANEOUS]\r\nLANGUAGE=" + std::to_string(language) +
                                                            "\r\nCHECKUPDATES=0\r\nCHECKUSERS=0\r\nSPLASHWINDOW=0\r\n"
                                                            "[RAS]\r\nCHECKRAS=60\r\n");
    }

    // Builds the pair without loading settings. The window must exist first, because the engine is
    // given its view, and attach() needs the finished engine. Tests of the state before the first
    // load stop here.
    void start() {
        dlg = std::make_unique<CMonitorDlg>();
        monitor = std::make_unique<CMonitor>(MonitorDeps{.clock = clock,
                                                         .mainThread = mainThread,
                                                         .timers = timers,
                                                         .view = dlg->view(),
                                                         .system = system,
                                                         .launcher = launcher,
                                                         .paths = appPathsFor(dir.path(), dir.path()),
                                                         .secretKey = nullptr,
                                                         .loadSupportLibrary = {},
                                                         .onAddressChanged = {}});
        dlg->attach(*monitor);
        // Codes are collected in order, so an empty vector means that nothing asked to quit.
        dlg->setQuitHandler([this](int code) { quitCodes.push_back(code); });
    }

    // The full start-up, ending with the window on screen. To call it again within a test, reset
    // monitor and then dlg first.
    void startWithSettings(int language) {
        writeSettings(language);
        start();
        monitor->InitMainWindow();
        dlg->showAtStart();
    }

    // The id has to be that of a button; the result is used without a null check.
    QString text(int id) const { return dlg->button(id)->text(); }

    // Takes the menu's actions as they are now, separators included, so an index here is a
    // position in the menu.
    std::vector<QAction*> trayActions() const {
        const QList<QAction*> all = dlg->tray().menu().actions();
        return {all.begin(), all.end()};
    }

    // The order matters on destruction, which runs backwards: the engine goes before the window
    // whose view it uses, and both go before the fakes they refer to. The folder goes last.
    TempDir dir;
    test::FakeClock clock;
    test::SyncMainThread mainThread;
    test::FakeTimerHost timers{clock};
    test::FakeSystemInfo system;
    test::FakeLauncher launcher;
    std::unique_ptr<CMonitorDlg> dlg;
    std::unique_ptr<CMonitor> monitor;
    std::vector<int> quitCodes;
};

// Only start() is called, so these are the texts from before any language is applied: "Connexion"
// here becomes "Connecter" once French settings are loaded.
TEST_F(MonitorDlgTest, ButtonsShowTheirResourceTextsUntilTheFirstSettingsLoad) {
    start();
    EXPECT_EQ(text(ids::kButtonConnect), "Connexion");
    EXPECT_EQ(text(ids::kButtonDisconnect), "Déconnexion");
    EXPECT_EQ(text(ids::kButtonSetup), "Config");
    EXPECT_EQ(text(ids::kButtonExit), "Quitter");
    EXPECT_EQ(text(ids::kButtonTrafficWindow), "+");
    EXPECT_EQ(dlg->windowTitle(), "");  // set by the start-up sequence
}

// Expected texts of one button, held as UTF-8 and converted with fromUtf8 for the comparison. Both
// columns are equal for a button that keeps its text.
struct LanguageTexts {
    int control;
    const char* french;
    const char* english;
};
// The buttons whose text follows the language, and those that keep theirs.
constexpr LanguageTexts kButtonTexts[] = {
    {ids::kButtonAbout, "A propos de...", "About..."},
    {ids::kButtonConnect, "Connecter", "Connect"},
    {ids::kButtonDisconnect, "Déconnecter", "Disconnect"},
    {ids::kButtonSetup, "Configuration", "Setup"},
    {ids::kButtonStatistics, "Statistiques", "Statistics"},
    {ids::kButtonNetstat, "Netstat", "Netstat"},
    {ids::kButtonExit, "Quitter Quibnet", "Exit Quibnet"},
    {ids::kButtonMinimize, "Minimiser", "Minimize"},
    {ids::kButtonResetStats, "RAZ stats", "Reset stats"},
    {ids::kButtonTopmost, "Normal", "Normal"},
    {ids::kButtonRasInfo, "Infos RAS", "RAS info"},
    {ids::kButtonPing, "Ping", "Ping"},
    {ids::kButtonTraceroute, "Traceroute", "Traceroute"},
    {ids::kButtonEzSearch, "EZSearch", "EZSearch"},
    {ids::kButtonEzTrack, "EZTrack", "EZTrack"},
    {ids::kButtonTrafficWindow, "+", "+"},
};

// Goes through both languages with a new window and engine each time, and compares the enabled
// state of each button with the engine's own rules.
TEST_F(MonitorDlgTest, ControlsCarryTheTextsOfTheChosenLanguage) {
    for (const int language : {kFrench, kEnglish}) {
        SCOPED_TRACE(language);
        startWithSettings(language);
        for (const LanguageTexts& expected : kButtonTexts) {
            SCOPED_TRACE(expected.control);
            EXPECT_EQ(text(expected.control),
                      QString::fromUtf8(language == kFrench ? expected.french : expected.english));
        }
        EXPECT_EQ(dlg->windowTitle(), "Quibnet v0.99 build 2351");
        // Each button shows the state the engine gave it: its rules, less what is not there yet.
        for (const layout::ControlPlace& place : layout::kControls) {
            if (place.kind == layout::ControlKind::Button) {
                // Two conditions must hold: a button that the rules allow but that is not yet
                // available is expected to be disabled.
                EXPECT_EQ(dlg->button(place.id)->isEnabled(),
                          monitor->controlEnabledByRules(place.id) && !CMonitor::notYetAvailable(place.id))
                    << place.id;
            }
        }
        // Fixed expectations beside the computed ones, so the test also fails if the rules
        // themselves switched these three off.
        for (const int working : {ids::kButtonExit, ids::kButtonMinimize, ids::kButtonTopmost}) {
            EXPECT_TRUE(dlg->button(working)->isEnabled()) << working;
        }
        // The engine goes first. Left to start(), the assignment to dlg would destroy the old
        // window while the old engine still referred to its view.
        monitor.reset();
        dlg.reset();
    }
}

// One command of the tray menu. The position counts separators too, so the numbers jump where a
// separator stands: 0, then 2.
struct TrayTexts {
    int position;
    int command;
    const char* french;
    const char* english;
};
// These 18 commands and the 9 separators below fill positions 0 to 26, the 27 entries the test
// asks for. A new menu item shifts the later positions in both tables.
constexpr TrayTexts kTrayTexts[] = {
    {0, ids::kCmdShowMain, "Interface Quibnet", "Quibnet GUI"},
    {2, ids::kCmdReconnect, "Connecter", "Connect"},
    {3, ids::kCmdDisconnect, "Déconnecter", "Disconnect"},
    {5, ids::kCmdSetup, "Configuration", "Setup"},
    {6, ids::kCmdStatistics, "Statistiques", "Statistics"},
    {7, ids::kCmdBandwidth, "Utilisation de la bande passante", "Bandwidth usage"},
    {9, ids::kCmdNetstat, "Netstat", "Netstat"},
    {10, ids::kCmdPing, "Ping", "Ping"},
    {11, ids::kCmdTraceroute, "Traceroute", "Traceroute"},
    {13, ids::kCmdCopyIp, "Copier mon adresse IP vers le presse-papiers", "Copy my IP address to the clipboard"},
    {15, ids::kCmdForceDns, "Forcer la mise à jour DNS", "Force DNS updates"},
    {16, ids::kCmdForceFtp, "Forcer la mise à jour FTP", "Force FTP update"},
    {17, ids::kCmdForceIpMail, "Forcer l'envoi de l'IP Mail", "Force IP Mail notification"},
    {19, ids::kCmdEzSearch, "EZSearch", "EZSearch"},
    {20, ids::kCmdEzTrack, "EZTrack", "EZTrack"},
    {22, ids::kCmdSyncTime, "Synchroniser l'horloge système", "Synchronize system time"},
    {24, ids::kCmdAbout, "A propos de...", "About..."},
    {26, ids::kCmdExit, "Quitter Quibnet", "Exit Quibnet"},
};
constexpr int kTraySeparators[] = {1, 4, 8, 12, 14, 18, 21, 23, 25};

// Compares three things position by position: the actions in the menu, the command ids kept beside
// them and the engine's model. Each language is checked with the link down and then up.
TEST_F(MonitorDlgTest, TrayMenuShowsTheEnginesModelInBothLanguages) {
    for (const int language : {kFrench, kEnglish}) {
        SCOPED_TRACE(language);
        startWithSettings(language);
        for (const bool connected : {false, true}) {
            SCOPED_TRACE(connected);
            monitor->SetLinkState(connected);
            // Fetched after SetLinkState(), so the actions are those of the new state.
            const std::vector<QAction*> actions = trayActions();
            const std::vector<TrayMenuItem>& model = monitor->trayMenu();
            // These stop the test on a wrong size, because the loops below index by fixed
            // positions up to 26.
            ASSERT_EQ(actions.size(), 27u);
            ASSERT_EQ(model.size(), 27u);
            EXPECT_EQ(dlg->tray().commands().size(), 27u);
            for (const int pos : kTraySeparators) {
                EXPECT_TRUE(actions[pos]->isSeparator()) << pos;
            }
            for (const TrayTexts& expected : kTrayTexts) {
                SCOPED_TRACE(expected.position);
                const QAction* action = actions[expected.position];
                EXPECT_FALSE(action->isSeparator());
                EXPECT_EQ(dlg->tray().commands()[expected.position], expected.command);
                EXPECT_EQ(action->text(), QString::fromUtf8(language == kFrench ? expected.french : expected.english));
                EXPECT_EQ(action->isEnabled(), model[expected.position].enabled);
            }
            // The items that work now follow the link state; the window and the exit always work.
            EXPECT_TRUE(actions[0]->isEnabled());
            EXPECT_TRUE(actions[26]->isEnabled());
            // Copying the address is the one item tied here directly to the link: disabled when
            // down, enabled when up.
            EXPECT_EQ(actions[13]->isEnabled(), connected);
        }
        monitor.reset();
        dlg.reset();
    }
}

// Triggers the menu's own actions, so the path from the action through the command id to the
// engine is covered.
TEST_F(MonitorDlgTest, TrayCommandsReachTheEngine) {
    startWithSettings(kEnglish);
    dlg->hide();
    trayActions()[0]->trigger();  // "Quibnet GUI"
    EXPECT_TRUE(dlg->isVisible());

    // The copy of the address: the clipboard gets the (still empty) address and the line says so.
    QGuiApplication::clipboard()->setText("something else");
    // The link must be up, since the copy item is disabled without it and Qt ignores trigger() on
    // a disabled action.
    monitor->SetLinkState(true);
    trayActions()[13]->trigger();
    // The clipboard held other text just before, so an empty one shows that the copy took place.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "");
    // Takes what follows the first " : " of the newest line, which leaves the prefix out of the
    // comparison.
    EXPECT_EQ(dlg->eventList().item(dlg->eventList().count() - 1)->text().section(" : ", 1),
              "Your IP address has been successfully copied to the clipboard");
}

// Covers both answers and both ways in: No through the button leaves everything running, Yes
// through the tray closes the engine down and quits with code 0.
TEST_F(MonitorDlgTest, ExitAsksFirstAndQuitsOnlyOnYes) {
    startWithSettings(kFrench);
    BoxSeen seen;
    // Queued before the click, which blocks until the box has been answered.
    answerNextBox(QMessageBox::No, &seen);
    QTest::mouseClick(dlg->button(ids::kButtonExit), Qt::LeftButton);
    EXPECT_EQ(seen.text, "Etes-vous sûr de vouloir quitter Quibnet?");
    EXPECT_EQ(seen.icon, QMessageBox::Question);
    EXPECT_EQ(seen.buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(seen.defaultButton, QMessageBox::Yes);
    // After No there is no quit code, the engine is not closed down and the window is still up.
    EXPECT_TRUE(quitCodes.empty());
    EXPECT_FALSE(monitor->closedDown());
    EXPECT_TRUE(dlg->isVisible());

    answerNextBox(QMessageBox::Yes, &seen);
    trayActions()[26]->trigger();  // "Quitter Quibnet" from the tray
    EXPECT_EQ(quitCodes, std::vector<int>{0});
    EXPECT_TRUE(monitor->closedDown());
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_FALSE(dlg->tray().shown());
}

// The second argument true makes No the default button, where the exit question has Yes.
TEST_F(MonitorDlgTest, QuestionWithNoAsDefault) {
    start();
    BoxSeen seen;
    // Answers with the button that is not the default, so the true result must come from the
    // click.
    answerNextBox(QMessageBox::Yes, &seen);
    EXPECT_TRUE(dlg->view().askYesNo("Sure?", true));
    EXPECT_EQ(seen.defaultButton, QMessageBox::No);
    EXPECT_EQ(seen.icon, QMessageBox::Question);
}

// Toggles twice per language and expects the window to stay visible and in place each time.
TEST_F(MonitorDlgTest, TopmostButtonTogglesTextAndBandKeepingThePlace) {
    for (const int language : {kFrench, kEnglish}) {
        SCOPED_TRACE(language);
        startWithSettings(language);
        dlg->move(100, 80);
        // Read back rather than assumed to be 100, 80, so the later comparisons rest on the
        // position the window reports.
        const QPoint place = dlg->pos();

        QTest::mouseClick(dlg->button(ids::kButtonTopmost), Qt::LeftButton);
        // The button names the current state, not what a click would do: "Normal" goes with
        // topmost() false.
        EXPECT_EQ(text(ids::kButtonTopmost), language == kFrench ? "Toujours visible" : "Always visible");
        EXPECT_TRUE(dlg->topmost());
        EXPECT_TRUE(dlg->isVisible());
        EXPECT_EQ(dlg->pos(), place);

        QTest::mouseClick(dlg->button(ids::kButtonTopmost), Qt::LeftButton);
        EXPECT_EQ(text(ids::kButtonTopmost), "Normal");
        EXPECT_FALSE(dlg->topmost());
        EXPECT_TRUE(dlg->isVisible());
        EXPECT_EQ(dlg->pos(), place);
        monitor.reset();
        dlg.reset();
    }
}

// Escape only hides the window; the engine stays open and no quit is recorded.
TEST_F(MonitorDlgTest, EscapeHidesAndEnterDoesNothing) {
    startWithSettings(kEnglish);
    ASSERT_TRUE(dlg->isVisible());
    // Return is the main key and Enter the one on the keypad; Qt reports them as different keys.
    QTest::keyClick(dlg.get(), Qt::Key_Return);
    QTest::keyClick(dlg.get(), Qt::Key_Enter);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_TRUE(quitCodes.empty());

    QTest::keyClick(dlg.get(), Qt::Key_Escape);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_TRUE(quitCodes.empty());
    EXPECT_FALSE(monitor->closedDown());

    // The window comes back from the tray's double click.
    monitor->OnTrayDoubleClick();
    EXPECT_TRUE(dlg->isVisible());
}

// A window hidden in the tray keeps its lines aside and shows the newest ones when it comes back.
TEST_F(MonitorDlgTest, LinesOfAWindowInTheTrayWaitUntilItShowsAgain) {
    startWithSettings(kEnglish);
    QLabel* system = dlg->zone(ids::kZoneSystem);
    ASSERT_NE(system, nullptr);
    // While the window is visible a text reaches its label at once, which gives the hidden phase a
    // known starting value.
    dlg->view().setControlText(ids::kZoneSystem, "before");
    EXPECT_EQ(system->text().toStdString(), "before");

    QTest::keyClick(dlg.get(), Qt::Key_Escape);
    ASSERT_FALSE(dlg->isVisible());
    // Two texts for the same zone: only the second may appear later, so a waiting text is replaced
    // and not queued.
    dlg->view().setControlText(ids::kZoneSystem, "first while hidden");
    dlg->view().setControlText(ids::kZoneSystem, "second while hidden");
    // Still the text from before the window was hidden.
    EXPECT_EQ(system->text().toStdString(), "before");

    monitor->OnTrayDoubleClick();
    ASSERT_TRUE(dlg->isVisible());
    EXPECT_EQ(system->text().toStdString(), "second while hidden");
    // Once the window is back, texts go straight to the label again.
    dlg->view().setControlText(ids::kZoneSystem, "shown");
    EXPECT_EQ(system->text().toStdString(), "shown");
}

// The icon's activations, as each kind of notification area reports them: a StatusNotifierItem
// host (KDE Plasma, GNOME's AppIndicator) only ever says Trigger, an XEmbed tray says Trigger for
// the first click of a double click and then DoubleClick.
TEST_F(MonitorDlgTest, TheTrayIconBringsTheWindowBackOnEitherKindOfHost) {
    startWithSettings(kEnglish);
    // One series of activations, sent in order, and whether the hidden window should be visible
    // afterwards.
    struct Case {
        const char* name;
        TrayClicks host;
        std::vector<QSystemTrayIcon::ActivationReason> reasons;
        bool shown;
    };
    // The same Trigger gives opposite results: it shows the window with SingleActivation and does
    // nothing with DoubleClick, where the second activation is needed.
    const std::vector<Case> cases = {
        {"a click on a StatusNotifierItem host", TrayClicks::SingleActivation, {QSystemTrayIcon::Trigger}, true},
        {"a click on an XEmbed tray", TrayClicks::DoubleClick, {QSystemTrayIcon::Trigger}, false},
        {"a double click on an XEmbed tray",
         TrayClicks::DoubleClick,
         {QSystemTrayIcon::Trigger, QSystemTrayIcon::DoubleClick},
         true},
        {"a middle click", TrayClicks::SingleActivation, {QSystemTrayIcon::MiddleClick}, false},
        {"the context menu's button", TrayClicks::SingleActivation, {QSystemTrayIcon::Context}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Hidden again for each case, because an earlier one may have left the window visible.
        dlg->hide();
        dlg->tray().setHostClicks(c.host);
        for (const QSystemTrayIcon::ActivationReason reason : c.reasons) {
            dlg->tray().activate(reason);
        }
        EXPECT_EQ(dlg->isVisible(), c.shown);
    }
    EXPECT_TRUE(quitCodes.empty());
}

// The desktop session's end as the tray program wires it: the commit request saves and ends
// nothing, so a cancelled log-out leaves Quibnet running whole; the quit that follows a commit
// request is the session's real end, a system stop. A quit without one is not.
TEST_F(MonitorDlgTest, ACancelledLogOutLeavesQuibnetRunning) {
    startWithSettings(kEnglish);
    // Adds a DECOTIME of 30 after the start-up load, so the commit request has a stored value to
    // replace.
    test::writeFile(dir.path() / kSettingsFileName,
                    test::readFile(dir.path() / kSettingsFileName) + "[MISCELLANEOUS]\r\nDECOTIME=30\r\n");
    // The cast relies on the test program running with a QGuiApplication or a class derived from
    // it.
    auto& app = static_cast<QGuiApplication&>(*QCoreApplication::instance());
    int ends = 0;
    // The first callback answers a commit request and the second the real end of the session. The
    // counter shows how often the second one ran.
    SessionEndWatch watch(
        app, [this] { monitor->OnSessionCommit(); },
        [this, &ends] {
            ++ends;
            monitor->CloseDown(true, true);
        });
    watch.quitting();  // a quit of the program's own: not the session's end
    EXPECT_EQ(ends, 0);

    watch.commitRequested();
    // The fallback is an empty string, so a missing key could not pass for the expected "0".
    EXPECT_EQ(profile::readString(dir.path() / kSettingsFileName, "MISCELLANEOUS", "DECOTIME", ""), "0")
        << "the close-down's writes are made";
    EXPECT_FALSE(monitor->closedDown());
    EXPECT_TRUE(quitCodes.empty());
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(ends, 0);
    // Cancelled: the program goes on, its commands work.
    monitor->OnCommand(ids::kButtonMinimize);
    EXPECT_FALSE(dlg->isVisible());
    monitor->OnTrayDoubleClick();
    EXPECT_TRUE(dlg->isVisible());

    // The next log-out goes through: the session manager has the application quit.
    watch.commitRequested();
    // The same call as at the start of the test, but now it follows a commit request and so counts
    // as the session's end, exactly once.
    watch.quitting();
    EXPECT_EQ(ends, 1);
    EXPECT_TRUE(monitor->closedDown());
    // Skips the 24 characters in front of the message in a log line.
    EXPECT_EQ(monitor->eventLog().lines().back().substr(24), "System stop");
}

// Covers the two ways the desktop itself can put the window away; both end with a hidden window
// and no quit.
TEST_F(MonitorDlgTest, CloseAndMinimizeFromTheDesktopHide) {
    startWithSettings(kEnglish);
    EXPECT_FALSE(dlg->close());  // refused: hidden instead
    EXPECT_FALSE(dlg->isVisible());
    dlg->showAtStart();
    dlg->showMinimized();
    // Lets pending events be handled, so the window can react to being minimized before the
    // checks.
    QCoreApplication::processEvents();
    EXPECT_FALSE(dlg->isVisible());
    // The minimized state must be gone as well, so the window is hidden and not merely iconified.
    EXPECT_FALSE(dlg->isMinimized());
    EXPECT_TRUE(quitCodes.empty());
}

// The window's own button has the same result as the desktop's minimize above, but arrives as a
// click.
TEST_F(MonitorDlgTest, MinimizeButtonHides) {
    startWithSettings(kEnglish);
    QTest::mouseClick(dlg->button(ids::kButtonMinimize), Qt::LeftButton);
    EXPECT_FALSE(dlg->isVisible());
}

TEST_F(MonitorDlgTest, EventListKeepsTheNewest101LinesAndSelectsTheLast) {
    // No settings are loaded; an attached engine is enough for log lines to reach the list.
    start();
    for (int i = 0; i < 150; ++i) {
        monitor->AddLogLine("line " + std::to_string(i));
    }
    const QListWidget& list = dlg->eventList();
    ASSERT_EQ(list.count(), 101);
    EXPECT_TRUE(list.item(0)->text().endsWith(" : line 49"));
    EXPECT_TRUE(list.item(100)->text().endsWith(" : line 149"));
    // The last row is both current and selected, as the test adds lines without touching the list.
    EXPECT_EQ(list.currentRow(), 100);
    EXPECT_TRUE(list.item(100)->isSelected());
}

TEST_F(MonitorDlgTest, FirstRunChooserSetsTheLanguageOfTheWindow) {
    // No settings file: the chooser comes with French preselected and "Go !!!" takes it; the two
    // questions of the first settings load follow, answered No here.
    start();
    // Stays empty if no chooser appears, which sets that apart from a chooser with index 0
    // selected.
    std::optional<int> preselected;
    int questions = 0;
    int wizards = 0;
    // A repeating timer, because several windows follow each other; answerNextBox deals with just
    // one.
    QTimer answerer;
    QObject::connect(&answerer, &QTimer::timeout, [&] {
        // Null while no modal window is up; qobject_cast passes the null on, so no branch runs.
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* chooser = qobject_cast<CLanguageDlg*>(modal)) {
            preselected = chooser->list().currentIndex();
            chooser->goButton().click();
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            ++questions;
            box->button(QMessageBox::No)->click();
        } else if (auto* wizard = qobject_cast<QWizard*>(modal)) {
            ++wizards;  // the configuration wizard follows the chooser (tests/ui/MonitorDlgConfigTest.cpp)
            // Cancelled, so the language checked below is the one picked in the chooser.
            wizard->reject();
        }
    });
    answerer.start(10);
    // Returns after the chooser, the wizard and both questions have been answered.
    monitor->InitMainWindow();
    answerer.stop();

    EXPECT_EQ(preselected, 0);
    EXPECT_EQ(wizards, 1);
    EXPECT_EQ(questions, 2);
    EXPECT_EQ(monitor->language(), kFrench);
    EXPECT_EQ(text(ids::kButtonExit), "Quitter Quibnet");
    EXPECT_EQ(trayActions()[0]->text(), "Interface Quibnet");
}

// Rebuilds the window's shape from the layout constants and checks each control's rectangle
// against it.
TEST_F(MonitorDlgTest, ControlsSitInsideTheEllipse) {
    start();
    // A QRect made from two points includes both corners, so its width is right minus left plus 1.
    const QRect bounds(QPoint(layout::kEllipseLeft, layout::kEllipseTop),
                       QPoint(layout::kEllipseRight, layout::kEllipseBottom));
    const QRegion shape(bounds, QRegion::Ellipse);
    EXPECT_EQ(dlg->size(), QSize(824, 532));
    EXPECT_EQ(dlg->mask(), shape);
    // Guards the corner checks below: a shape that filled the whole rectangle would let them pass
    // anywhere.
    EXPECT_FALSE(shape.contains(QPoint(0, 0)));
    for (const layout::ControlPlace& place : layout::kControls) {
        SCOPED_TRACE(place.id);
        const QWidget* control = dlg->control(place.id);
        // Stops at a missing control before its geometry is read.
        ASSERT_NE(control, nullptr);
        const QRect r = control->geometry();
        // An ellipse is convex, so when the four corners lie inside, the whole rectangle does.
        for (const QPoint corner : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()}) {
            EXPECT_TRUE(shape.contains(corner)) << corner.x() << "," << corner.y();
        }
        // Below the address line and clear of the gauges' bands.
        EXPECT_GT(r.top(), layout::kAddressY + layout::kTitleCellHeight);
        // Each pair is a band of rows, both ends included: a control may end at row 283 or start
        // at 295, but not touch 284 to 294.
        for (const auto& [top, bottom] : {std::pair{284, 294}, std::pair{314, 324}}) {
            EXPECT_TRUE(r.bottom() < top || r.top() > bottom) << r.top() << ".." << r.bottom();
        }
    }
}

// The Statistics button and tray command open one more window each, independent of the main
// window: it stays when the main window hides, and closing it lets it go.
TEST_F(MonitorDlgTest, StatisticsOpensDialogsBesideTheMainWindow) {
    // One day's traffic log, written before the dialogs open; its file name, 20240301, is what the
    // first cell of the day list must show.
    std::filesystem::create_directories(dir.path() / "LOGFILES");
    test::writeFile(dir.path() / "LOGFILES" / "20240301.LOG", "[LOG]\r\nD09=812\r\nU09=93\r\n");
    startWithSettings(kFrench);
    QPushButton* statistics = dlg->button(ids::kButtonStatistics);
    ASSERT_NE(statistics, nullptr);
    EXPECT_TRUE(statistics->isEnabled());
    // Found by its French text, which matches the settings this test starts with.
    QAction* command = nullptr;
    for (QAction* action : trayActions()) {
        if (action->text() == "Statistiques") {
            command = action;
        }
    }
    ASSERT_NE(command, nullptr);
    EXPECT_TRUE(command->isEnabled());

    // One dialog through the button and one through the tray, so two must be open.
    QTest::mouseClick(statistics, Qt::LeftButton);
    command->trigger();
    const std::vector<CStatsDlg*> open = dlg->statisticsDialogs();
    ASSERT_EQ(open.size(), 2u);
    for (CStatsDlg* stats : open) {
        EXPECT_TRUE(stats->isVisible());
        // Without a parent the dialog is a window of its own, so hiding the main window does not
        // take it along.
        EXPECT_EQ(stats->parentWidget(), nullptr);
        EXPECT_EQ(stats->windowTitle(), "Quibnet - Statistiques de trafic");
        // The dialog may still be loading when it appears, so the event loop runs until it reports
        // that it is done; reading the cell earlier could find it empty.
        ASSERT_TRUE(QTest::qWaitFor([stats] { return stats->loaded(); }));
        EXPECT_EQ(stats->cellText(CStatsDlg::List::Day, 0, 0), "20240301");
    }
    dlg->button(ids::kButtonMinimize)->click();
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_TRUE(open[0]->isVisible());

    open[0]->close();
    // The closed dialog may leave the list only once events have been handled, hence the wait. Its
    // pointer is not used after this.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg->statisticsDialogs().size() == 1; }));
    // The dialog that remains must be the one that was not closed.
    EXPECT_EQ(dlg->statisticsDialogs().front(), open[1]);
}

}  // namespace
}  // namespace quibnet
