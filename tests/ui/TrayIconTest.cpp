/*
 * Exercises the tray icon without a desktop: the tooltip cut and the show-window decision are
 * called as static functions, while menus and activations run on real TrayIcon objects. Commands
 * and show requests come back through the two callbacks given to the constructor, which the tests
 * record in local variables. Triggering a QAction stands in for the user's click, so no event loop
 * is run here.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

#include <string>
#include <vector>

#include "app/ui/TrayIcon.h"

namespace quibnet {
namespace {

TEST(TrayIconTest, TooltipIsCutAt63WholeCharacters) {
    const struct {
        std::string text;
        int expectedLength;
    } cases[] = {
        {"", 0},
        {std::string(63, 'a'), 63},
        {std::string(64, 'a'), 63},
        // Two-byte characters count once each: 70 of them are cut to 63, none split.
        {[] {
             std::string s;
             for (int i = 0; i < 70; ++i) {
                 s += "é";
             }
             return s;
         }(),
         63},
        // A character outside the basic plane (a surrogate pair in Qt's strings) is kept whole.
        {std::string(62, 'a') + "\xF0\x9F\x8C\x90" + "zz", 63},
    };
    for (const auto& c : cases) {
        // The four-byte case has 63 characters but 64 UTF-16 units (62 + 2), so the length is
        // counted in UCS-4; QString::size() would give 64.
        const QString cut = TrayIcon::cutTooltip(c.text);
        EXPECT_EQ(cut.toUcs4().size(), c.expectedLength) << c.text;
        // The length alone would accept altered text; the cut must also be a prefix of the input.
        EXPECT_TRUE(QString::fromStdString(c.text).startsWith(cut));
    }
}

TEST(TrayIconTest, MenuKeepsItsActionsWhenOnlyTextsAndStatesChange) {
    std::vector<int> ran;
    TrayIcon tray({{}, [&ran](int command) { ran.push_back(command); }});
    // The entry with command 0 and empty text is expected to become a separator.
    std::vector<TrayMenuItem> items = {{32780, "Show & tell", true}, {0, "", true}, {32772, "Exit", false}};
    tray.setMenu(items);
    const QList<QAction*> before = tray.menu().actions();
    ASSERT_EQ(before.size(), 3);
    EXPECT_EQ(before[0]->text(), "Show && tell");  // shown as written, no mnemonic
    EXPECT_TRUE(before[1]->isSeparator());
    EXPECT_FALSE(before[2]->isEnabled());

    items[2].text = "Quitter";
    items[2].enabled = true;
    tray.setMenu(items);
    const QList<QAction*> after = tray.menu().actions();
    // This compares pointers, so equal lists mean the same QAction objects were updated in place.
    EXPECT_EQ(after, before);
    EXPECT_EQ(after[2]->text(), "Quitter");
    EXPECT_TRUE(after[2]->isEnabled());

    // Qt ignores trigger() on a disabled action, so this relies on the item having been enabled
    // above. Triggering in reverse order shows that each action carries its own command.
    after[2]->trigger();
    after[0]->trigger();
    EXPECT_EQ(ran, (std::vector<int>{32772, 32780}));

    // Another structure builds the menu anew.
    tray.setMenu({{32783, "Copy", true}});
    ASSERT_EQ(tray.menu().actions().size(), 1);
    tray.menu().actions()[0]->trigger();
    EXPECT_EQ(ran.back(), 32783);
}

TEST(TrayIconTest, ASingleActivationShowsTheWindowOnlyWhereNoDoubleClickComes) {
    using Reason = QSystemTrayIcon::ActivationReason;
    const struct {
        Reason reason;
        TrayClicks host;
        bool shows;
    } cases[] = {
        {QSystemTrayIcon::Trigger, TrayClicks::SingleActivation, true},
        {QSystemTrayIcon::Trigger, TrayClicks::DoubleClick, false},
        {QSystemTrayIcon::DoubleClick, TrayClicks::DoubleClick, true},
        {QSystemTrayIcon::DoubleClick, TrayClicks::SingleActivation, true},
        {QSystemTrayIcon::Context, TrayClicks::SingleActivation, false},
        {QSystemTrayIcon::Context, TrayClicks::DoubleClick, false},
        {QSystemTrayIcon::MiddleClick, TrayClicks::SingleActivation, false},
        {QSystemTrayIcon::Unknown, TrayClicks::SingleActivation, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TrayIcon::showsWindow(c.reason, c.host), c.shows)
            << "reason " << c.reason << ", single-activation host " << (c.host == TrayClicks::SingleActivation);
        int shown = 0;
        // A new tray and counter for each case keep counts from carrying over.
        TrayIcon tray({[&shown] { ++shown; }, {}});
        tray.setHostClicks(c.host);
        tray.activate(c.reason);
        EXPECT_EQ(shown, c.shows ? 1 : 0);
    }
}

TEST(TrayIconTest, WithoutNotificationAreaNothingIsShown) {
    // The offscreen platform has no notification area.
    TrayIcon tray({});
    EXPECT_FALSE(TrayIcon::available());
    EXPECT_FALSE(tray.add(QIcon(), "Quibnet"));
    EXPECT_FALSE(tray.shown());
    // The tooltip is kept even though add() returned false.
    EXPECT_EQ(tray.tooltip(), "Quibnet");
}

}  // namespace
}  // namespace quibnet
