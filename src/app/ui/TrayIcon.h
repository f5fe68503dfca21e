#pragma once

#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/MonitorView.h"
#include "platform/TrayHost.h"

#include <QSystemTrayIcon>

namespace quibnet {

// The icon in the desktop's notification area (StatusNotifier or XEmbed hosts, whichever the
// desktop runs) and its menu. A double click asks for the main window, and so does a single
// activation on a host that never reports a double click (a StatusNotifierItem host, see
// TrayClicks); a right click opens the menu, whose items are the engine's model (one action per
// command, separators between groups); choosing an item runs its command.
class TrayIcon final : public QObject {
    Q_OBJECT

public:
    // The platform's tooltip record held 64 characters, the last one the terminating zero.
    static constexpr int kTooltipMaxChars = 63;

    struct Handlers {
        std::function<void()> showRequested;  // the main window is asked for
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

    // Whether an activation of the icon asks for the main window on a host of that kind: a
    // double click always; a single one (Qt's Trigger) where the host reports no double click;
    // anything else never (the context menu opens by itself).
    static bool showsWindow(QSystemTrayIcon::ActivationReason reason, TrayClicks host);

    // Shows the icon; false when the desktop has no notification area (nothing is shown). The
    // first call asks the desktop how it reports clicks, unless setHostClicks said it.
    bool add(const QIcon& icon, const std::string& tooltip);
    void setHostClicks(TrayClicks host);
    TrayClicks hostClicks() const { return hostClicks_.value_or(TrayClicks::DoubleClick); }
    // What an activation of the icon does (the icon's activated signal runs it).
    void activate(QSystemTrayIcon::ActivationReason reason);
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
    std::optional<TrayClicks> hostClicks_;
    bool shown_ = false;
};

// A text shown as it is by a menu or a button: '&' marks a mnemonic there, so it is doubled.
QString plainLabel(const std::string& text);

}  // namespace quibnet
