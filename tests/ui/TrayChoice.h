#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QList>

#include <cstddef>
#include <vector>

#include "app/ui/TrayIcon.h"

namespace quibnet::test {

// Chooses the tray menu's item of a command, as the user does; a missing or greyed item fails
// the test.
inline void chooseInTray(TrayIcon& tray, int command) {
    const QList<QAction*> actions = tray.menu().actions();
    const std::vector<int> commands = tray.commands();
    for (std::size_t i = 0; i < commands.size(); ++i) {
        if (commands[i] == command) {
            ASSERT_TRUE(actions[static_cast<int>(i)]->isEnabled()) << command;
            actions[static_cast<int>(i)]->trigger();
            return;
        }
    }
    FAIL() << "no tray item for " << command;
}

}  // namespace quibnet::test
