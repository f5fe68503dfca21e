/*
 * Drives the search window through its own widgets and checks which addresses it hands to a
 * recording opener. Each fixture test starts from an engines file written into a temporary
 * directory, builds a window on it, then types, picks an engine or clicks. Searches reach the
 * opener from worker threads, so a test waits for them, or destroys the window, before it reads
 * the addresses. The last test leaves the window aside and sends one address from a worker thread
 * through the desktop's opener.
 */
#include "web/ui/EZSearchDlg.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>

#include "base/StringTable.h"
#include "fakes/TestSupport.h"
#include "platform/qt/QtUrlOpener.h"
#include "ui/RecordingUrlOpener.h"

namespace quibnet {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// A label that is not there gives a text such as "<no 12>", so the comparison fails with the id in
// its message instead of dereferencing null.
QString labelText(QWidget& window, int id) {
    auto* label = window.findChild<QLabel*>(QString::number(id));
    return label != nullptr ? label->text() : QString("<no %1>").arg(id);
}

std::vector<std::string> itemsOf(QComboBox& combo) {
    std::vector<std::string> items;
    for (int i = 0; i < combo.count(); ++i) {
        items.push_back(combo.itemText(i).toStdString());
    }
    return items;
}

class EZSearchDlgTest : public ::testing::Test {
protected:
    test::TempDir dir;
    // Built from dir, so dir has to stay declared before it.
    std::filesystem::path file = dir / kSearchEnginesFileName;
    test::RecordingUrlOpener opener;

    // Four sections, of which QuibSrch has no URL: the window lists it as an engine, but a search
    // over all engines opens three addresses.
    void SetUp() override {
        test::writeFile(file,
                        "[A]\r\nURL=http://a.test/?q=#SEARCH#\r\n[B]\r\nURL=http://b.test/#SEARCH#\r\n"
                        "[C]\r\nURL=http://c.test/s?#SEARCH#\r\n[QuibSrch]\r\nInitialization=\r\n");
    }
};

TEST_F(EZSearchDlgTest, ShowsTheEnginesAndItsTextsInBothLanguages) {
    struct Case {
        int language;
        const char* phraseLabel;
        const char* enginesLabel;
        const char* setUp;
        const char* reload;
        const char* search;
        const char* close;
        const char* all;
    };
    const Case cases[] = {
        {kLanguageFrench, "Expression à rechercher", "Moteurs de recherche", "Configurer les moteurs",
         "Recharger la configuration", "Lancer la recherche", "Fermer", "Tous les moteurs de recherche"},
        {kLanguageEnglish, "Expression to search", "Search engines", "Set up the engines", "Reload the configuration",
         "Search !!!", "Close", "All the search engines"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        CEZSearchDlg window(file, c.language, opener);
        EXPECT_EQ(window.windowTitle(), "Quibnet - EZSearch");
        EXPECT_EQ(labelText(window, CEZSearchDlg::kBannerId), "Quibnet EZSearch");
        EXPECT_EQ(labelText(window, CEZSearchDlg::kPhraseLabelId), QString::fromUtf8(c.phraseLabel));
        EXPECT_EQ(labelText(window, CEZSearchDlg::kEnginesLabelId), QString::fromUtf8(c.enginesLabel));
        EXPECT_EQ(window.button(CEZSearchDlg::kSetUpId)->text(), QString::fromUtf8(c.setUp));
        EXPECT_EQ(window.button(CEZSearchDlg::kReloadId)->text(), QString::fromUtf8(c.reload));
        EXPECT_EQ(window.button(CEZSearchDlg::kSearchId)->text(), QString::fromUtf8(c.search));
        EXPECT_EQ(window.button(CEZSearchDlg::kCloseId)->text(), QString::fromUtf8(c.close));
        EXPECT_TRUE(window.button(CEZSearchDlg::kSearchId)->isDefault());
        // The sections come in file order, followed by one entry that is not in the file. That
        // entry is last, which is how a later test selects it.
        EXPECT_THAT(itemsOf(window.engines()), ElementsAre("A", "B", "C", "QuibSrch", c.all));
        EXPECT_EQ(window.engines().currentIndex(), 0);
    }
}

TEST_F(EZSearchDlgTest, EnterSearchesTheSelectedEngineAndTheWindowStays) {
    CEZSearchDlg window(file, kLanguageEnglish, opener);
    window.show();
    // The two bytes C3 A9 are the UTF-8 form of one accented letter. They come back as %C3%A9 in
    // the address, and each space as %20.
    window.phrase().setText(QString::fromUtf8("caf\xC3\xA9 au lait"));
    window.engines().setCurrentIndex(1);
    QTest::keyClick(&window.phrase(), Qt::Key_Return);
    EXPECT_TRUE(window.isVisible()) << "Enter searches instead of closing";
    // The launch worker opens it on a thread of its own.
    QTRY_COMPARE(opener.urls().size(), 1u);
    EXPECT_THAT(opener.urls(), ElementsAre("http://b.test/caf%C3%A9%20au%20lait"));

    QTest::keyClick(&window.phrase(), Qt::Key_Escape);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.result(), QDialog::Rejected);
}

TEST_F(EZSearchDlgTest, AllTheEnginesOpensEachButTheFilesOwnSection) {
    {
        CEZSearchDlg window(file, kLanguageEnglish, opener);
        window.phrase().setText("a+b");
        window.engines().setCurrentIndex(window.engines().count() - 1);
        window.button(CEZSearchDlg::kSearchId)->click();
    }  // the window waits for its launch workers as it goes
    // The workers may finish in any order, so the order is left open. The plus sign has to become
    // %2B, because many servers read a bare plus in a query as a space.
    EXPECT_THAT(opener.urls(),
                UnorderedElementsAre("http://a.test/?q=a%2Bb", "http://b.test/a%2Bb", "http://c.test/s?a%2Bb"));
}

TEST_F(EZSearchDlgTest, ReloadShowsTheEditedFileAndSetUpOpensIt) {
    CEZSearchDlg window(file, kLanguageFrench, opener);
    test::writeFile(file, "[Nouveau]\r\nURL=http://n.test/#SEARCH#\r\n[QuibSrch]\r\nInitialization=\r\n");
    // Still the four old sections and the entry for all of them, although the file now has two
    // sections.
    EXPECT_EQ(window.engines().count(), 5) << "not before the reload";
    // Moves the selection off the first entry, so that index 0 after the reload shows that it was
    // reset.
    window.engines().setCurrentIndex(2);
    window.button(CEZSearchDlg::kReloadId)->click();
    EXPECT_THAT(itemsOf(window.engines()), ElementsAre("Nouveau", "QuibSrch", "Tous les moteurs de recherche"));
    EXPECT_EQ(window.engines().currentIndex(), 0);

    window.button(CEZSearchDlg::kSetUpId)->click();
    // Read without waiting: the opener has to be called before click() returns, unlike in a
    // search.
    ASSERT_EQ(opener.urls().size(), 1u);
    EXPECT_EQ(opener.urls()[0], "file://" + file.string());
}

TEST_F(EZSearchDlgTest, AFirstOpeningListsTheStarterEngines) {
    // SetUp has already written the file, so it is removed before the window is built.
    std::filesystem::remove(file);
    CEZSearchDlg window(file, kLanguageEnglish, opener);
    EXPECT_THAT(itemsOf(window.engines()), ElementsAre("DuckDuckGo", "Wikipedia", "OpenStreetMap", "Debian packages",
                                                       "QuibSrch", "All the search engines"));
}

// Receives the URLs that the desktop's opener hands to the handler of the test's own scheme.
class SchemeHandler : public QObject {
    Q_OBJECT

public:
    std::vector<QString> urls;
    std::vector<bool> onGuiThread;

public slots:
    // Qt finds this slot by the name given to setUrlHandler, so the name and the QUrl parameter
    // must stay. The fully encoded form keeps the percent escapes visible to the comparison.
    void handle(const QUrl& url) {
        urls.push_back(url.toString(QUrl::FullyEncoded));
        onGuiThread.push_back(QThread::currentThread() == qApp->thread());
    }
};

TEST(QtUrlOpener, HandsTheUrlToTheDesktopOnTheGuiThreadAndReturnsAtOnce) {
    SchemeHandler handler;
    QDesktopServices::setUrlHandler("quibnet-test", &handler, "handle");
    QtUrlOpener opener;
    std::thread worker([&] { opener.open("quibnet-test://engine/?q=caf%C3%A9%20a%2Bb&x=%23"); });
    // Once the worker has ended, the GUI thread has not yet run its event loop, so an empty list
    // proves that the call was only queued. The wait below runs the loop and delivers it.
    worker.join();
    EXPECT_TRUE(handler.urls.empty()) << "queued, not run on the worker";
    QTRY_COMPARE(handler.urls.size(), 1u);
    EXPECT_EQ(handler.urls[0].toStdString(), "quibnet-test://engine/?q=caf%C3%A9%20a%2Bb&x=%23")
        << "the address as it was";
    EXPECT_TRUE(handler.onGuiThread[0]);
    // The registration points to a local object, so it is withdrawn before the handler goes out of
    // scope.
    QDesktopServices::unsetUrlHandler("quibnet-test");
}

}  // namespace
}  // namespace quibnet

#include "EZSearchDlgTest.moc"
