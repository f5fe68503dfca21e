/*
 * Checks the language chooser twice: unopened, for its texts and defaults, and run modally through
 * a table of user actions. Since run() blocks, each action is queued beforehand with whenShown and
 * fires from a timer inside the dialog's own event loop. The value run() returns is then compared
 * with the position the case expects.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <optional>

#include "app/ui/LanguageDlg.h"

namespace quibnet {
namespace {

// Acts on the chooser from inside its own modal loop, once it is up.
void whenShown(CLanguageDlg& chooser, std::function<void()> act) {
    // Child of the chooser, so the timer dies with it even if the action never ran.
    auto* poll = new QTimer(&chooser);
    QObject::connect(poll, &QTimer::timeout, &chooser, [&chooser, poll, act = std::move(act)] {
        if (chooser.isVisible()) {
            // Stopped first, so no later tick can repeat the action.
            poll->stop();
            act();
        }
    });
    poll->start(10);
}

TEST(LanguageDlgTest, OffersBothLanguagesWithFrenchSelectedAndGoAsDefault) {
    CLanguageDlg chooser;
    EXPECT_EQ(chooser.windowTitle(), "Quibnet");
    ASSERT_EQ(chooser.list().count(), 2);
    EXPECT_EQ(chooser.list().itemText(0), QString::fromUtf8("Français"));
    EXPECT_EQ(chooser.list().itemText(1), "English");
    EXPECT_EQ(chooser.list().currentIndex(), 0);
    EXPECT_EQ(chooser.goButton().text(), "Go !!!");
    EXPECT_TRUE(chooser.goButton().isDefault());
}

struct Case {
    const char* name;
    std::function<void(CLanguageDlg&)> act;
    // 0 for French, 1 for English, nullopt when the chooser is left without Go.
    std::optional<int> expected;
};

TEST(LanguageDlgTest, ResultIsThePositionOnGoAndNothingOtherwise) {
    const Case cases[] = {
        {"go at once", [](CLanguageDlg& d) { d.goButton().click(); }, 0},
        {"English then go",
         [](CLanguageDlg& d) {
             d.list().setCurrentIndex(1);
             d.goButton().click();
         },
         1},
        {"Enter takes the default button",
         [](CLanguageDlg& d) {
             d.list().setCurrentIndex(1);
             QTest::keyClick(&d.list(), Qt::Key_Return);
         },
         1},
        {"Escape", [](CLanguageDlg& d) { QTest::keyClick(&d, Qt::Key_Escape); }, std::nullopt},
        {"closed by the window manager", [](CLanguageDlg& d) { d.close(); }, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new chooser per case, because some cases leave the list on index 1.
        CLanguageDlg chooser;
        whenShown(chooser, [&chooser, &c] { c.act(chooser); });
        EXPECT_EQ(chooser.run(), c.expected);
    }
}

}  // namespace
}  // namespace quibnet
