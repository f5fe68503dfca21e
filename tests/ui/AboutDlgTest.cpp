// The about box: what it shows in each language, what each button does (and that every one of
// them closes it), the buttons left disabled by empty settings; then the real window and engine:
// the main window's button and the tray command open it, its links reach the desktop's handlers,
// and its version check asks the download question on the window's thread.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QUrl>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/Controls.h"
#include "app/Monitor.h"
#include "app/ui/MonitorDlg.h"
#include "app/ui/Pictures.h"
#include "base/SettingsKeys.h"
#include "base/StringTable.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeHttp.h"
#include "fakes/FakeLauncher.h"
#include "fakes/FakeSystemInfo.h"
#include "fakes/FakeTimerHost.h"
#include "fakes/TestSupport.h"
#include "notify/AboutBox.h"
#include "notify/ui/AboutDlg.h"
#include "platform/qt/QtMainThread.h"
#include "ui/ModalAnswers.h"
#include "ui/TrayChoice.h"

// Readable QStrings in failure messages.
static void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace quibnet {
namespace {

using test::BoxSeen;
using test::onNextModal;

// The loops below walk this list, so a button added to the box but not here would escape their
// checks of caption width, click and enabled state.
constexpr int kAllButtons[] = {
    ids::kAboutJoinList,     ids::kAboutWriteAuthor, ids::kAboutForum, ids::kAboutCheckUpdates,
    ids::kAboutBetaVersions, ids::kAboutWebSite,     ids::kAboutOk};
// Upper bound handed to QTest::qWaitFor. The wait ends as soon as its condition holds, so a
// passing test does not spend this time.
constexpr int kWorkerLimitMs = 20000;

// The order is web service, web site, author's mail, list's mail. The version check asks the first
// one (its page is expected under /php/getver.php), while the forum, beta and download addresses
// are all built on the second.
const WebServiceSettings kConfigured{"http://127.0.0.1:9/quibnet", "https://www.example.net", "author@example.net",
                                     "list@example.net"};

// A function rather than a constant, because a QPixmap can only be made once the application
// object exists, which is after static initialisation.
QPixmap programIcon() {
    return Pictures::pixmap(ids::kIconProgram, QSize(32, 32));
}

}  // namespace

// The desktop's handlers of web and mail addresses, taken over for the test: every address the
// program hands to QDesktopServices lands here instead of in a browser or a mail client.
class DesktopCatcher final : public QObject {
    Q_OBJECT

public:
    // Qt calls the handler by name through the meta-object system, so the string "open" has to
    // match the slot declared below. A renamed slot would still compile, but the addresses would
    // no longer arrive here.
    DesktopCatcher() {
        for (const char* scheme : {"http", "https", "mailto"}) {
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
        }
    }
    // The registrations are process-wide, so they are undone for the same three schemes, and the
    // capture ends with this object instead of reaching into the next test.
    ~DesktopCatcher() override {
        for (const char* scheme : {"http", "https", "mailto"}) {
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        }
    }
    DesktopCatcher(const DesktopCatcher&) = delete;
    DesktopCatcher& operator=(const DesktopCatcher&) = delete;

    // Kept in order of arrival; the tests compare the whole sequence, so an extra or repeated
    // opening fails as well.
    std::vector<std::string> opened;

public slots:
    // FullyEncoded keeps the percent-encoding, so the tests compare the address as it would
    // travel, not a prettified form of it.
    void open(const QUrl& url) { opened.push_back(url.toString(QUrl::FullyEncoded).toStdString()); }
};

namespace {

// The title and the captions are expected to be the same in both languages, most captions carrying
// French and English side by side. Only the notice is looked up by language.
TEST(AboutDlg, ShowsTheIconOurVersionAndTheNoticeWithTheCaptionsOfTheBox) {
    for (const int language : {kLanguageFrench, kLanguageEnglish}) {
        SCOPED_TRACE(language);
        CAboutDlg dlg(aboutBoxFor(kConfigured, language), programIcon(), {});
        EXPECT_EQ(dlg.windowTitle(), QString::fromUtf8("A propos de Quibnet"));
        EXPECT_EQ(dlg.versionLabel().text(), "Quibnet version 0.99 build 2351");
        EXPECT_EQ(dlg.noticeLabel().text().toStdString(), tr(str::kAuthorNotice, language));
        EXPECT_TRUE(dlg.noticeLabel().wordWrap());
        // Checked first because two null images compare equal: without it, an icon that failed to
        // load on both sides would pass the next comparison.
        ASSERT_FALSE(dlg.iconLabel().pixmap().isNull());
        // Compared as images, since QPixmap offers no comparison of its pixels.
        EXPECT_EQ(dlg.iconLabel().pixmap().toImage(), programIcon().toImage());

        const struct {
            int id;
            const char* caption;
        } captions[] = {
            {ids::kAboutOk, "OK"},
            {ids::kAboutJoinList, "Adhérer à la mailing-list / Join the mailing-list"},
            {ids::kAboutWriteAuthor, "Ecrire à l'auteur / Write to the author"},
            {ids::kAboutForum, "Aller sur le forum / Go to the forum"},
            {ids::kAboutCheckUpdates, "Vérifier les mises à jour / Check updates"},
            {ids::kAboutBetaVersions, "Les versions beta dispo / The avail. beta versions"},
            {ids::kAboutWebSite, "Le site web de Quibnet / Quibnet web site"},
        };
        for (const auto& c : captions) {
            QPushButton* button = dlg.button(c.id);
            ASSERT_NE(button, nullptr) << c.id;
            EXPECT_EQ(button->text(), QString::fromUtf8(c.caption));
            EXPECT_TRUE(button->isEnabled()) << c.id;
            // Checks both directions: OK must be the default button and the others must not be.
            EXPECT_EQ(button->isDefault(), c.id == ids::kAboutOk) << c.id;
        }
        // Every caption shows whole: the box is laid out for its texts.
        dlg.show();
        // Widths are read after show(), once the layout has given the buttons their real size.
        for (const int id : kAllButtons) {
            QPushButton* button = dlg.button(id);
            EXPECT_GE(button->width(), button->fontMetrics().horizontalAdvance(button->text())) << id;
        }
    }
}

// The box is shown with show() and not run modally, so the click returns here and the result can
// be read straight after it.
TEST(AboutDlg, EachButtonHandsItsActionOverAndClosesTheBoxAsOkDoes) {
    const AboutBox box = aboutBoxFor(kConfigured, kLanguageEnglish);
    for (const int id : kAllButtons) {
        SCOPED_TRACE(id);
        std::vector<AboutButton> pressed;
        // The callback has to look at the dialog it is being passed to, which does not exist yet
        // when the lambda is written. It captures this pointer by reference, and the pointer is
        // set before any click.
        const CAboutDlg* shown = nullptr;
        std::vector<bool> upDuringAction;
        CAboutDlg dlg(box, programIcon(), [&](const AboutButton& b) {
            upDuringAction.push_back(shown->isVisible());
            pressed.push_back(b);
        });
        shown = &dlg;
        dlg.show();
        QTest::mouseClick(dlg.button(id), Qt::LeftButton);
        // The action runs while the box is still up, then it closes.
        EXPECT_EQ(upDuringAction, std::vector<bool>{true});
        // Stops the test here if nothing was handed over, since the next lines index the first
        // element.
        ASSERT_EQ(pressed.size(), 1u);
        EXPECT_EQ(pressed[0].id, id);
        // The expected address and action come from the same AboutBox the dialog was built from,
        // so this checks that the dialog passes them on unchanged, not what they are.
        EXPECT_EQ(pressed[0].address, box.button(id)->address);
        EXPECT_EQ(pressed[0].action, box.button(id)->action);
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_FALSE(dlg.isVisible());
    }
    // Escape closes it without any action.
    std::vector<AboutButton> pressed;
    CAboutDlg dlg(box, programIcon(), [&](const AboutButton& b) { pressed.push_back(b); });
    dlg.show();
    // Escape goes through the dialog's reject path, hence Rejected below where the buttons give
    // Accepted.
    QTest::keyClick(&dlg, Qt::Key_Escape);
    EXPECT_TRUE(pressed.empty());
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_FALSE(dlg.isVisible());
}

// The web service is empty in all three cases, yet the update check is in none of the disabled
// lists: it stays enabled, like OK, whatever the settings.
TEST(AboutDlg, AButtonWithoutAnAddressIsDisabledAndDoesNothing) {
    struct Case {
        const char* name;
        WebServiceSettings settings;
        std::vector<int> disabled;
    };
    // The two mail buttons each depend on their own address, whereas the forum, beta and web site
    // buttons all depend on the web site. Emptying that one setting therefore disables three
    // buttons.
    const Case cases[] = {
        {"nothing configured",
         {},
         {ids::kAboutJoinList, ids::kAboutWriteAuthor, ids::kAboutForum, ids::kAboutBetaVersions, ids::kAboutWebSite}},
        {"no mail addresses", {"", "https://www.example.net", "", ""}, {ids::kAboutJoinList, ids::kAboutWriteAuthor}},
        {"no web site",
         {"", "", "author@example.net", "list@example.net"},
         {ids::kAboutForum, ids::kAboutBetaVersions, ids::kAboutWebSite}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<AboutButton> pressed;
        CAboutDlg dlg(aboutBoxFor(c.settings, kLanguageFrench), programIcon(),
                      [&](const AboutButton& b) { pressed.push_back(b); });
        dlg.show();
        for (const int id : kAllButtons) {
            // Buttons outside the case's list must be enabled, so one disabled by mistake is
            // caught too.
            const bool off = std::find(c.disabled.begin(), c.disabled.end(), id) != c.disabled.end();
            EXPECT_EQ(dlg.button(id)->isEnabled(), !off) << id;
        }
        // A disabled button swallows the click, so neither the callback nor the closing of the box
        // may happen.
        for (const int id : c.disabled) {
            QTest::mouseClick(dlg.button(id), Qt::LeftButton);
        }
        EXPECT_TRUE(pressed.empty());
        EXPECT_TRUE(dlg.isVisible());
    }
}

// The window and the engine on fakes, the workers reporting through the window's own thread.
class AboutBoxInWindowTest : public ::testing::Test {
protected:
    // The settings are written before the window and the engine are built, so they are in place
    // whenever either reads them. The window comes first because the engine's dependencies need
    // its view, and it is attached to the engine before InitMainWindow runs.
    void SetUp() override {
        set(keys::kMiscLanguage, "1");
        set(keys::kMiscCheckUpdates, "0");
        set(keys::kMiscCheckUsers, "0");
        set(keys::kMiscSplashWindow, "0");
        set(keys::kRasCheckRas, "60");
        set(keys::kNetworkRouterLan, "1");
        set(keys::kMiscWebService, kConfigured.webService);
        set(keys::kMiscWebSite, kConfigured.webSite);
        set(keys::kMiscAuthorMail, kConfigured.authorMail);
        set(keys::kMiscListMail, kConfigured.listMail);

        dlg = std::make_unique<CMonitorDlg>();
        MonitorDeps deps{clock, mainThread, timers, dlg->view(), system, launcher, paths, nullptr};
        // Hands back an empty SupportLibrary whatever the path, so no library is loaded from disk.
        deps.loadSupportLibrary = [](const std::filesystem::path&) { return SupportLibrary(); };
        // The engine's requests go to the fixture's fake, where the tests set the answers and
        // count the calls.
        deps.http = &http;
        monitor = std::make_unique<CMonitor>(std::move(deps));
        dlg->attach(*monitor);
        dlg->setQuitHandler([](int) {});
        monitor->InitMainWindow();
        dlg->showAtStart();
    }
    void TearDown() override {
        // The engine goes first because it was given the window's view, which must outlive it.
        monitor.reset();
        dlg.reset();
    }

    void set(const keys::Key& k, const std::string& value) { keys::write(paths.settingsIni, k, value); }
    // Presses a button of the about box that is about to show.
    static void pressInNextAbout(int id, std::optional<QString>* title = nullptr) {
        // Has to be called before the box is opened: the modal box blocks the click that opens it,
        // so the press must already be waiting. It serves one opening only.
        onNextModal([id, title](QWidget* modal) {
            auto* about = qobject_cast<CAboutDlg*>(modal);
            ASSERT_NE(about, nullptr);
            if (title != nullptr) {
                *title = about->windowTitle();
            }
            about->button(id)->click();
        });
    }
    void chooseInTray(int command) { test::chooseInTray(dlg->tray(), command); }

    // Declaration order matters here: paths is built from dir and timers from clock, and the
    // engine, declared last, is destroyed before the window and the fakes it uses.
    test::TempDir dir;
    AppPaths paths = appPathsFor(dir.path(), dir.path());
    test::FakeClock clock;
    QtMainThread mainThread;
    test::FakeTimerHost timers{clock};
    test::FakeSystemInfo system;
    test::FakeLauncher launcher;
    test::FakeHttp http;
    DesktopCatcher desktop;
    std::unique_ptr<CMonitorDlg> dlg;
    std::unique_ptr<CMonitor> monitor;
};

// Each press is armed just before one opening, three through the button and three through the tray
// in mixed order, with OK as the last.
TEST_F(AboutBoxInWindowTest, TheButtonAndTheTrayCommandOpenTheBoxWhoseLinksGoToTheDesktop) {
    ASSERT_TRUE(dlg->button(ids::kButtonAbout)->isEnabled());
    std::optional<QString> title;
    pressInNextAbout(ids::kAboutWebSite, &title);
    dlg->button(ids::kButtonAbout)->click();
    // The title stays empty if no box appeared, so this also proves that the button opened one.
    EXPECT_EQ(title, QString::fromUtf8("A propos de Quibnet"));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);  // closed by the button

    pressInNextAbout(ids::kAboutJoinList);
    chooseInTray(ids::kCmdAbout);
    pressInNextAbout(ids::kAboutWriteAuthor);
    chooseInTray(ids::kCmdAbout);
    pressInNextAbout(ids::kAboutForum);
    dlg->button(ids::kButtonAbout)->click();
    pressInNextAbout(ids::kAboutBetaVersions);
    dlg->button(ids::kButtonAbout)->click();
    pressInNextAbout(ids::kAboutOk);
    dlg->button(ids::kButtonAbout)->click();

    // Six openings give five addresses, because OK opens nothing. The forum is the configured site
    // plus /forum/, and the mail links carry their subject in the address.
    EXPECT_EQ(desktop.opened, (std::vector<std::string>{
                                  "https://www.example.net/",
                                  "mailto:list@example.net?subject=subscribe",
                                  "mailto:author@example.net?subject=Quibnet",
                                  "https://www.example.net/forum/",
                                  "https://www.example.net/beta/",
                              }));
    EXPECT_TRUE(http.requests().empty());
}

TEST_F(AboutBoxInWindowTest, CheckUpdatesAsksTheDownloadQuestionOnTheWindowsThreadAndYesOpensTheDownload) {
    // Newer than the 0.99 build 2351 the program reports for itself, which is what makes the
    // question appear.
    http.setDefault(test::FakeHttp::answer(200, "1.00 build 2400\n"));
    // No comes before Yes, so the single address found at the end shows that No opened nothing.
    for (const QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
        SCOPED_TRACE(answer == QMessageBox::Yes ? "Yes" : "No");
        BoxSeen seen;
        bool onWindowThread = false;
        // The question's handler is armed only after the about box has had its click; armed
        // earlier, it could be handed the about box instead. Both handlers write to locals of this
        // loop, which stay alive until the wait below is over.
        onNextModal([&](QWidget* modal) {
            qobject_cast<CAboutDlg*>(modal)->button(ids::kAboutCheckUpdates)->click();
            // The about box is gone; the question comes once the worker has the page.
            onNextModal([&](QWidget* modal) {
                auto* question = qobject_cast<QMessageBox*>(modal);
                ASSERT_NE(question, nullptr);
                onWindowThread = question->thread() == qApp->thread();
                seen.shown = true;
                seen.text = question->text();
                seen.buttons = question->standardButtons();
                question->button(answer)->click();
            });
        });
        // Returns once the about box has closed, possibly before the worker has its answer, hence
        // the wait that follows.
        dlg->button(ids::kButtonAbout)->click();
        // Waiting for the running requests to reach zero as well keeps one round's worker from
        // overlapping the next round or the teardown.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return seen.shown && monitor->webServiceRequestsRunning() == 0; }, kWorkerLimitMs));
        EXPECT_TRUE(onWindowThread);
        // The line end of the served page must not show up in the question.
        EXPECT_EQ(seen.text.toStdString(),
                  tr(str::kNewerVersionAvailable, kLanguageEnglish) + " (version 1.00 build 2400)");
        EXPECT_EQ(seen.buttons, QMessageBox::Yes | QMessageBox::No);
    }
    EXPECT_EQ(desktop.opened, (std::vector<std::string>{"https://www.example.net/upgrade/quibnetgfx.zip"}));
    // One request per round, whatever the answer to the question was.
    ASSERT_EQ(http.requests().size(), 2u);
    EXPECT_EQ(http.requests()[0].url, "http://127.0.0.1:9/quibnet/php/getver.php");
}

}  // namespace
}  // namespace quibnet

#include "AboutDlgTest.moc"
