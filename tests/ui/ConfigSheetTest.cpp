// The configuration sheet and the wizard on the offscreen platform, with the engine's message
// interface and system services faked: Apply, OK and Cancel, the wizard's Next and Finish, the
// pages' own behaviours (the RAS entries coming from a worker, the language written at once, the
// slider's preview), the fields refused with their message, masked passwords.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTest>
#include <QWizard>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/ProfileStore.h"
#include "base/SecretSettings.h"
#include "base/SettingsKeys.h"
#include "config/DialEntryLister.h"
#include "config/ui/CfgPage.h"
#include "config/ui/CfgRas.h"
#include "config/ui/MyPropertySheet.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeDialer.h"
#include "fakes/FakeMonitorMessages.h"
#include "fakes/FakeSystemInfo.h"
#include "fakes/TestSupport.h"
#include "platform/Paths.h"
#include "platform/qt/QtMainThread.h"
#include "ui/ModalAnswers.h"

namespace quibnet {
namespace {

using config::PageId;
using test::answerNextBox;
using test::BoxSeen;
using ::testing::HasSubstr;

// The same key on each call, so a secret written in a test can be read back in it.
std::shared_ptr<const SecretKey> testKey() {
    auto key = std::make_shared<SecretKey>();
    key->bytes.fill(3);
    return key;
}

// Runs the Qt loop until cond holds, bounded: the RAS page's entries come from a worker.
bool processUntil(const std::function<bool()>& cond) {
    // Up to 500 turns of 5 ms, so about 2.5 seconds before giving up. The condition is asked once
    // more on return, so a result that arrives during the last wait still counts.
    for (int i = 0; i < 500 && !cond(); ++i) {
        // qWait runs the event loop while it waits; a plain sleep would never let the worker's
        // result be delivered to this thread.
        QTest::qWait(5);
    }
    return cond();
}

// No sheet is opened in advance: a test first puts the settings it needs, then calls open(),
// because the language is read from the file at that moment.
class ConfigSheetTest : public ::testing::Test {
protected:
    ConfigSheetTest() {
        // The first adapter has no known speed and the second has 1,000,000,000 bits per second,
        // which the RAS page is expected to show as 1000 Mbps.
        system.adapterList = {AdapterInfo{"lo", 1, std::nullopt, 65536u, "lo"},
                              AdapterInfo{"eth0 (e1000e)", 2, 1'000'000'000ULL, 1500u, "eth0"}};
        dialer.setEntries({"My ISP", "Backup ISP"});
    }

    std::filesystem::path ini() const { return dir.path() / kSettingsFileName; }
    std::string raw(const keys::Key& key) const { return profile::readString(ini(), key.section, key.name, "<none>"); }
    void put(const keys::Key& key, const std::string& value) { ASSERT_TRUE(keys::write(ini(), key, value)); }

    // The setup holds plain pointers to the fixture's members, so a sheet must not outlive the
    // test that opened it.
    config::ConfigSheetSetup setup(bool wizard = false) {
        config::ConfigSheetSetup s;
        s.settingsIni = ini();
        s.language = keys::readNumber(ini(), keys::kMiscLanguage);
        s.wizard = wizard;
        s.secrets = &secrets;
        s.messages = &messages;
        s.system = &system;
        s.dialer = &dialer;
        s.mainThread = &mainThread;
        // The space in the path is deliberate: it makes the autostart test check that the command
        // is quoted.
        s.executable = "/opt/Quibnet Test/quibnet";
        s.autostartFile = dir.path() / "autostart" / "quibnet.desktop";
        // Records each opacity the sheet asks to preview, in order, since there is no traffic
        // window here to apply it to.
        s.previewAlpha = [this](int alpha) { previews.push_back(alpha); };
        s.entryLister = &lister;
        return s;
    }
    // Shows the sheet without entering run(), so the test keeps control and can work the widgets
    // step by step.
    std::unique_ptr<CMyPropertySheet> open(bool wizard = false) {
        auto sheet = std::make_unique<CMyPropertySheet>(setup(wizard));
        sheet->window().show();
        return sheet;
    }
    template <class W>
    static W* find(CMyPropertySheet& sheet, PageId page, int control) {
        return qobject_cast<W*>(sheet.page(page).control(control));
    }
    // Selecting first makes the typed text replace the old one. Real key events are used so that
    // the page reacts as it does to a user, which setText would not fully reproduce.
    static void type(QLineEdit* edit, const QString& text) {
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }
    // Relies on the PageId values following the order of the tabs. Changing tab is not neutral
    // either: it makes the page being left write itself, or refuse to be left.
    static void showTab(CMyPropertySheet& sheet, PageId page) { sheet.tabs()->setCurrentIndex(static_cast<int>(page)); }

    // The order counts: secrets calls ini(), which needs dir already built, messages needs clock,
    // and lister needs both dialer and mainThread.
    test::TempDir dir;
    SecretSettings secrets{ini(), testKey()};
    test::FakeClock clock;
    test::FakeMonitorMessages messages{clock};
    test::FakeSystemInfo system;
    test::FakeDialer dialer;
    QtMainThread mainThread;
    config::DialEntryLister lister{&dialer, mainThread};
    std::vector<int> previews;
};

TEST_F(ConfigSheetTest, NinePagesInTabsWithOkCancelAndApply) {
    // "0" is French and "1" English. Tests that put no language get the English texts.
    put(keys::kMiscLanguage, "0");
    auto sheet = open();
    EXPECT_EQ(sheet->window().windowTitle(), "Configuration");
    ASSERT_EQ(sheet->tabs()->count(), 9);
    const char* captions[] = {"RAS", "Net", "FTP", "SMTP", "SFX", "DynDNS", "no-IP", "Look", "Misc"};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(sheet->tabs()->tabText(i), captions[i]);
    }
    EXPECT_EQ(sheet->okButton()->text(), "OK");
    EXPECT_EQ(sheet->cancelButton()->text(), "Annuler");
    EXPECT_EQ(sheet->applyButton()->text(), "Appliquer");
    EXPECT_TRUE(sheet->okButton()->isDefault());
    // Apply stays off until something has changed on the page.
    EXPECT_FALSE(sheet->applyButton()->isEnabled());
    // Only the page on view has been read; the French labels of its language.
    EXPECT_TRUE(sheet->page(PageId::Ras).loaded());
    // Pages are read when first shown. This is what lets Cancel leave the pages never visited out
    // of the file.
    EXPECT_FALSE(sheet->page(PageId::Net).loaded());
    EXPECT_EQ(sheet->page(PageId::Ras).labelOf(1026)->text(), "Utilisateur de la connexion RAS");
    EXPECT_EQ(sheet->page(PageId::Ras).labelOf(CCfgPage::kTitleLabel)->text(), "CONFIGURATION RAS");
}

TEST_F(ConfigSheetTest, ApplyWritesTheChangedPageAndSendsTheReload) {
    auto sheet = open();
    type(find<QLineEdit>(*sheet, PageId::Ras, 1026), "jdoe");
    EXPECT_TRUE(sheet->applyButton()->isEnabled());
    // Typing alone must not reach the file; only the click on Apply below does that.
    EXPECT_EQ(raw(keys::kRasLogin), "<none>");
    sheet->applyButton()->click();
    EXPECT_EQ(raw(keys::kRasLogin), "jdoe");
    EXPECT_EQ(messages.count("reloadConfig"), 1u);
    EXPECT_FALSE(sheet->applyButton()->isEnabled());
    EXPECT_TRUE(sheet->window().isVisible()) << "Apply keeps the sheet open";

    // Changing only a list enables Apply too.
    showTab(*sheet, PageId::Dns);
    // Goes through the combo box and not a text field, as the two announce their changes by
    // different signals.
    find<QComboBox>(*sheet, PageId::Dns, 1168)->setCurrentIndex(2);
    EXPECT_TRUE(sheet->applyButton()->isEnabled());
}

TEST_F(ConfigSheetTest, OkWritesThePageOnViewAndLeavesTheReloadToTheEngine) {
    auto sheet = open();
    showTab(*sheet, PageId::Net);
    type(find<QLineEdit>(*sheet, PageId::Net, 1033), "192.168.1.10");
    bool accepted = false;
    // Connected before the click, because the signal is sent during it.
    QObject::connect(&sheet->window(), &QDialog::accepted, [&] { accepted = true; });
    sheet->okButton()->click();
    EXPECT_TRUE(accepted);
    EXPECT_EQ(raw(keys::kNetworkBadIp), "192.168.1.10");
    // The engine reads the settings once when the sheet ends with OK; the pages send nothing.
    EXPECT_EQ(messages.count("reloadConfig"), 0u);
}

// Leaving a page is what commits it, so Cancel only drops the edits of the page still on view.
// Here Net was left and is kept, while Ftp was not and is lost.
TEST_F(ConfigSheetTest, CancelKeepsThePagesLeftEarlierAndDropsThePageOnView) {
    auto sheet = open();
    showTab(*sheet, PageId::Net);
    type(find<QLineEdit>(*sheet, PageId::Net, 1033), "10.0.0.1");
    showTab(*sheet, PageId::Ftp);  // leaving Net writes it
    type(find<QLineEdit>(*sheet, PageId::Ftp, 1035), "ftp.example.org");
    sheet->cancelButton()->click();
    EXPECT_EQ(raw(keys::kNetworkBadIp), "10.0.0.1");
    EXPECT_EQ(raw(keys::kConfigFtp), "<none>");
    // The pages never shown wrote nothing at all.
    const auto sections = profile::sectionNames(ini(), 4096);
    // Nothing was put in the file beforehand, so these sections come from the two pages left, RAS
    // and Net. Two pages give three sections: pages and sections do not match one to one.
    EXPECT_THAT(sections, ::testing::UnorderedElementsAre("RAS", "NETWORK", "Perfs"));
    EXPECT_EQ(messages.count("reloadConfig"), 0u);
}

TEST_F(ConfigSheetTest, ABadPortIsRefusedWithItsMessageAndThePageStays) {
    auto sheet = open();
    showTab(*sheet, PageId::Smtp);
    // The port is above the limit of 65535, which makes the field invalid while the host part is
    // fine.
    type(find<QLineEdit>(*sheet, PageId::Smtp, 1028), "mail.example.org:99999");
    BoxSeen seen;
    // Armed before the tab change, because the message box is modal and would otherwise block the
    // test with nobody to answer it.
    answerNextBox(QMessageBox::Ok, &seen);
    showTab(*sheet, PageId::Snd);
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.text, "SMTP server: enter a server as host or host:port, the port from 1 to 65535.");
    EXPECT_EQ(seen.caption, "Configuration");
    // The tab bar has to return to the refused page, not stay on the one that was clicked.
    EXPECT_EQ(sheet->tabs()->currentIndex(), static_cast<int>(PageId::Smtp));
    EXPECT_EQ(raw(keys::kEmailServer), "<none>");

    // OK is refused the same way; once mended the page is written and the sheet ends.
    BoxSeen again;
    answerNextBox(QMessageBox::Ok, &again);
    sheet->okButton()->click();
    EXPECT_TRUE(again.shown);
    EXPECT_TRUE(sheet->window().isVisible());
    // The same field with a valid port: the refusal must leave no trace that would stop the next
    // OK.
    type(find<QLineEdit>(*sheet, PageId::Smtp, 1028), "mail.example.org:587");
    sheet->okButton()->click();
    EXPECT_FALSE(sheet->window().isVisible());
    EXPECT_EQ(raw(keys::kEmailServer), "mail.example.org:587");
}

TEST_F(ConfigSheetTest, PasswordsAreMaskedNeverShownAndKeptWhenUntouched) {
    ASSERT_TRUE(secrets.WriteSecretSetting("RAS", "PASSWORD", "dial-secret"));
    // The stored, protected form as it stands in the file. Comparing it before and after shows
    // whether the password was rewritten.
    const std::string stored = raw(keys::kRasPassword);
    auto sheet = open();
    auto* password = find<QLineEdit>(*sheet, PageId::Ras, 1027);
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    // The field starts empty and only the placeholder tells that a password exists, so an empty
    // field has to mean "unchanged" and not "erase".
    EXPECT_EQ(password->text(), "");
    EXPECT_EQ(password->placeholderText(), "(password stored)");
    // Changing the login makes Apply really write the RAS page, so the password key is put at risk
    // by the same write that must leave it alone.
    type(find<QLineEdit>(*sheet, PageId::Ras, 1026), "jdoe");
    sheet->applyButton()->click();
    EXPECT_EQ(raw(keys::kRasPassword), stored);

    type(password, "new-secret");
    sheet->applyButton()->click();
    EXPECT_NE(raw(keys::kRasPassword), stored);
    EXPECT_EQ(secrets.ReadSecretSetting("RAS", "PASSWORD"), "new-secret");
    // The whole file is searched, so the new password may not appear in clear under any key.
    EXPECT_EQ(test::readFile(ini()).find("new-secret"), std::string::npos);
}

TEST_F(ConfigSheetTest, TheRasEntriesComeFromTheWorkerAndRouterLanEnablesItsControls) {
    // This name is not among the entries the fake dialer offers, so the page has to fall back to
    // another choice.
    put(keys::kRasSelected, "Gone ISP");
    auto sheet = open();
    auto& ras = static_cast<CCfgRas&>(sheet->page(PageId::Ras));
    auto* entries = find<QComboBox>(*sheet, PageId::Ras, 1044);
    ASSERT_TRUE(processUntil([&] { return ras.entriesListed(); }));
    // The router/LAN entry plus the dialer's two.
    ASSERT_EQ(entries->count(), 3);
    EXPECT_EQ(entries->itemText(0), "Router / LAN connection");
    EXPECT_EQ(entries->itemText(1), "My ISP");
    // The stored entry is gone: the router/LAN entry, with its controls on.
    EXPECT_EQ(entries->currentIndex(), 0);
    // These four controls only matter for a router/LAN connection; the same list is checked again
    // below once a dial-up entry is chosen.
    for (const int control : {1167, 1202, 1169, 1168}) {
        EXPECT_TRUE(ras.control(control)->isEnabled()) << control;
    }
    EXPECT_THAT(static_cast<QPlainTextEdit*>(ras.control(1144))->toPlainText().toStdString(),
                HasSubstr("eth0 (e1000e), speed : 1000 Mbps, MTU : 1500"));

    // Index 2 is "Backup ISP", as the router/LAN entry takes index 0 and pushes the dialer's
    // entries down by one.
    entries->setCurrentIndex(2);
    for (const int control : {1167, 1202, 1169, 1168}) {
        EXPECT_FALSE(ras.control(control)->isEnabled()) << control;
    }
    sheet->applyButton()->click();
    EXPECT_EQ(raw(keys::kRasSelected), "Backup ISP");
    // The choice is stored in two keys that must agree: naming a dial-up entry also switches the
    // router/LAN flag off.
    EXPECT_EQ(raw(keys::kNetworkRouterLan), "0");
}

TEST_F(ConfigSheetTest, WithoutADialUpLayerTheRasPageSaysOnlyRouterLanCanServe) {
    config::ConfigSheetSetup s = setup();
    // A null dialer is how the setup says that the system has no dial-up layer.
    s.dialer = nullptr;
    // Built directly and never shown, so the message has to be in place as soon as the sheet
    // exists, with no worker to wait for.
    CMyPropertySheet sheet(s);
    QLabel* status = sheet.page(PageId::Ras).labelOf(CCfgPage::kEntriesStatusLabel);
    EXPECT_EQ(status->text(), "No dial-up layer on this system: only the router / LAN connection can be used.");
    EXPECT_EQ(find<QComboBox>(sheet, PageId::Ras, 1044)->count(), 1);

    // With one, the page says it is looking until the worker answers, then nothing.
    auto listed = open();
    QLabel* looking = listed->page(PageId::Ras).labelOf(CCfgPage::kEntriesStatusLabel);
    // Read before processUntil lets the event loop run, while the worker's answer cannot have been
    // taken in yet.
    EXPECT_EQ(looking->text(), "Looking for the connections...");
    ASSERT_TRUE(processUntil([&] { return static_cast<CCfgRas&>(listed->page(PageId::Ras)).entriesListed(); }));
    EXPECT_TRUE(looking->text().isEmpty());
}

TEST_F(ConfigSheetTest, TheLanguageIsWrittenAtOnceAndTheMiscPageTakesIt) {
    put(keys::kMiscLanguage, "1");
    auto sheet = open();
    showTab(*sheet, PageId::Misc);
    CCfgPage& misc = sheet->page(PageId::Misc);
    EXPECT_EQ(misc.labelOf(1031)->text(), "Wait before connection try");
    // The combo's index is the stored language number, so 0 selects French and is written as "0"
    // without Apply.
    find<QComboBox>(*sheet, PageId::Misc, 1089)->setCurrentIndex(0);
    EXPECT_EQ(raw(keys::kMiscLanguage), "0");
    // The page on view changes its texts in place, list items and button captions included,
    // without being reopened.
    EXPECT_EQ(misc.labelOf(1031)->text(), "Tempo avant tentative connexion");
    EXPECT_EQ(find<QComboBox>(*sheet, PageId::Misc, 1127)->itemText(0), "Délogger");
    EXPECT_EQ(find<QPushButton>(*sheet, PageId::Misc, 1109)->text(), "Démarrer Quibnet avec la session");
    sheet->cancelButton()->click();
    EXPECT_EQ(raw(keys::kMiscLanguage), "0") << "kept though the sheet was cancelled";
}

TEST_F(ConfigSheetTest, TheAutostartEntryIsWrittenWhenCheckedAndRemovedWhenNot) {
    const auto entry = dir.path() / "autostart" / "quibnet.desktop";
    auto sheet = open();
    showTab(*sheet, PageId::Misc);
    auto* start = find<QPushButton>(*sheet, PageId::Misc, 1109);
    EXPECT_TRUE(start->isCheckable());
    // The button works as a toggle: the first click checks it and the second one, further down,
    // unchecks it. The file follows only on Apply.
    start->click();
    sheet->applyButton()->click();
    ASSERT_TRUE(std::filesystem::exists(entry));
    // The quotes are needed because the path contains a space; without them the command would be
    // cut at it.
    EXPECT_THAT(test::readFile(entry), HasSubstr("\nExec=\"/opt/Quibnet Test/quibnet\"\n"));
    EXPECT_EQ(raw(keys::kMiscWinStart), "1");
    start->click();
    sheet->applyButton()->click();
    EXPECT_FALSE(std::filesystem::exists(entry));
    // The entry file and the setting must move together, so both are checked after each Apply.
    EXPECT_EQ(raw(keys::kMiscWinStart), "0");
}

TEST_F(ConfigSheetTest, TheSliderPreviewsOnTheCurveAndCancelGivesTheStoredOpacityBack) {
    put(keys::kColorsTransparency, "200");
    {
        auto sheet = open();
        showTab(*sheet, PageId::Look);
        CCfgPage& look = sheet->page(PageId::Look);
        EXPECT_EQ(look.labelOf(1170)->text(), "Traffic window transparency : 200");
        static_cast<QSlider*>(look.control(1170))->setValue(100);
        // 100 out of 255 comes to 39%.
        EXPECT_EQ(look.labelOf(1170)->text(), "Traffic window transparency : 100 (39%)");
        // Exactly one preview: loading the stored 200 into the slider must not have sent one.
        EXPECT_THAT(previews, ::testing::ElementsAre(100));
        // run() blocks until the sheet ends, so the click is queued first and is delivered by the
        // loop that run() starts.
        QTimer::singleShot(0, [&] { sheet->cancelButton()->click(); });
        EXPECT_FALSE(sheet->run());
        // The stored value is previewed last, which undoes what the slider showed without anything
        // being written.
        EXPECT_THAT(previews, ::testing::ElementsAre(100, 200));
        EXPECT_EQ(raw(keys::kColorsTransparency), "200");
    }
    // Restore defaults: the six colours and the picture, written with the page.
    put(keys::kColorsListsText, "255");
    put(keys::kMiscBitmap, "/tmp/tile.bmp");
    auto sheet = open();
    showTab(*sheet, PageId::Look);
    find<QPushButton>(*sheet, PageId::Look, 1121)->click();
    // The button only fills the fields; the file keeps its old values until Apply.
    EXPECT_EQ(find<QLineEdit>(*sheet, PageId::Look, 1054)->text(), "-1");
    EXPECT_TRUE(sheet->applyButton()->isEnabled());
    sheet->applyButton()->click();
    EXPECT_EQ(raw(keys::kColorsListsText), "-1");
    EXPECT_EQ(raw(keys::kMiscBitmap), "");
}

TEST_F(ConfigSheetTest, TheWizardStepsThroughTheNinePagesAndFinishWritesEveryOne) {
    put(keys::kMiscLanguage, "0");
    auto sheet = open(true);
    QWizard* wizard = sheet->wizard();
    ASSERT_NE(wizard, nullptr);
    EXPECT_EQ(wizard->buttonText(QWizard::NextButton), "Suivant >");
    EXPECT_EQ(wizard->buttonText(QWizard::BackButton), "< Précédent");
    EXPECT_EQ(wizard->buttonText(QWizard::FinishButton), "Terminer");
    EXPECT_EQ(wizard->buttonText(QWizard::CancelButton), "Annuler");
    // The first step: Next alone (no Back).
    EXPECT_FALSE(wizard->button(QWizard::BackButton)->isVisible());
    EXPECT_TRUE(wizard->button(QWizard::NextButton)->isVisible());
    type(find<QLineEdit>(*sheet, PageId::Ras, 1202), "http://127.0.0.1:8080/ip");
    // Eight steps lead from the first of the nine pages to the last.
    for (int step = 0; step < 8; ++step) {
        wizard->next();
    }
    ASSERT_EQ(&sheet->currentPage(), &sheet->page(PageId::Misc));
    EXPECT_TRUE(wizard->button(QWizard::FinishButton)->isVisible());
    EXPECT_TRUE(wizard->button(QWizard::BackButton)->isVisible());
    // Queued for the same reason as the cancel click in the slider test: it can only be delivered
    // once run() is going.
    QTimer::singleShot(0, [&] { wizard->button(QWizard::FinishButton)->click(); });
    EXPECT_TRUE(sheet->run());
    // Every page's keys, the defaults where nothing was typed.
    EXPECT_EQ(raw(keys::kNetworkRouterLan), "1");
    EXPECT_EQ(raw(keys::kNetworkMyIpUrl), "http://127.0.0.1:8080/ip");
    EXPECT_EQ(raw(keys::kPerfsDownBandwidth), "65536");
    EXPECT_EQ(raw(keys::kConfigDir), "/myip");
    EXPECT_EQ(raw(keys::kEmailServer), "");
    EXPECT_EQ(raw(keys::kSoundsConnect), "");
    EXPECT_EQ(raw(keys::kDnsWildcard), "0");
    EXPECT_EQ(raw(keys::kNoIpUpdateUrl), "https://dynupdate.no-ip.com");
    EXPECT_EQ(raw(keys::kColorsButtonsText), "-1");
    EXPECT_EQ(raw(keys::kColorsTransparency), "200");
    EXPECT_EQ(raw(keys::kMiscLanguage), "0");
    EXPECT_EQ(raw(keys::kMiscWinStart), "0");
}

TEST_F(ConfigSheetTest, TheWizardRefusesNextOnABadFieldAndStays) {
    auto sheet = open(true);
    type(find<QLineEdit>(*sheet, PageId::Ras, 1202), "127.0.0.1:8080/ip");
    BoxSeen seen;
    answerNextBox(QMessageBox::Ok, &seen);
    sheet->wizard()->next();
    EXPECT_TRUE(seen.shown);
    EXPECT_EQ(seen.text, "Web page giving my IP address: enter an address starting with http:// or https://.");
    EXPECT_EQ(&sheet->currentPage(), &sheet->page(PageId::Ras));
    // A refused page writes nothing.
    EXPECT_EQ(raw(keys::kNetworkMyIpUrl), "<none>");
}

}  // namespace
}  // namespace quibnet
