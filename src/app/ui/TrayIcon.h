#pragma once

#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/MonitorView.h"

class QSystemTrayIcon;

namespace quibnet {

// The icon in the desktop's notification area (StatusNotifier or XEmbed hosts, whichever the
// desktop runs) and its menu. A double click asks for the main window; a right click opens the
// menu, whose items are the engine's model (one action per command, separators between groups);
// choosing an item runs its command.
class TrayIcon final : public QObject {
    Q_OBJECT

public:
    // The platform's tooltip record held 64 characters, the last one the terminating zero.
    static constexpr int kTooltipMaxChars = 63;

    struct Handlers {
        std::function<void()> doubleClicked;
        std::function<void(int command)> command;
    };

    explicit TrayIcon(Handlers handlers);
    ~TrayIcon() override;
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    // Whether the desktop has a notification area now.
    static bool available();
    // At most kTooltipMaxChars characters (whole characters, never half of one).
    static QString cutTooltip(const std::string& text);

    // Shows the icon; false when the desktop has no notification area (nothing is shown).
    bool add(const QIcon& icon, const std::string& tooltip);
    void setIcon(const QIcon& icon);
    void setTooltip(const std::string& tooltip);
    void remove();
    bool shown() const { return shown_; }
    QString tooltip() const { return tooltip_; }

    // The menu model: texts, states and commands by position. Items keep their actions when only
    // texts and states change, so an open menu follows a change of link state.
    void setMenu(const std::vector<TrayMenuItem>& items);
    QMenu& menu() { return menu_; }
    // The command of each action of the menu, by position (0 for a separator).
    std::vector<int> commands() const;

private:
    void rebuild(const std::vector<TrayMenuItem>& items);

    Handlers handlers_;
    QMenu menu_;
    std::vector<int> commands_;
    std::unique_ptr<QSystemTrayIcon> icon_;
    QIcon picture_;
    QString tooltip_;
    bool shown_ = false;
};

// A text shown as it is by a menu or a button: '&' marks a mnemonic there, so it is doubled.
QString plainLabel(const std::string& text);

}  // namespace quibnet
