/*
 * Keeps a notification-area icon and its menu in step with what the engine supplies, and passes
 * clicks and chosen commands back through two handlers. add() creates the system icon on demand
 * and remove() destroys it, while the menu belongs to this object and outlives each icon. Icon and
 * tooltip changes are stored even when no system icon exists. Menu updates reuse the current
 * actions as long as the sequence of commands is the same.
 */
#include "app/ui/TrayIcon.h"

#include <QAction>

#include <utility>

namespace quibnet {

QString plainLabel(const std::string& text) {
    QString label = QString::fromStdString(text);
    label.replace(QLatin1Char('&'), QLatin1String("&&"));
    return label;
}

TrayIcon::TrayIcon(Handlers handlers) : handlers_(std::move(handlers)) {}

TrayIcon::~TrayIcon() {
    remove();
}

bool TrayIcon::available() {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

QString TrayIcon::cutTooltip(const std::string& text) {
    const QString full = QString::fromStdString(text);
    // Counting is done in code points because QString holds UTF-16, where a character outside the
    // basic plane takes two units. A text of 64 such characters has 128 units and is cut to 63
    // characters, with no surrogate pair split.
    QList<uint> characters = full.toUcs4();
    if (characters.size() <= kTooltipMaxChars) {
        return full;
    }
    characters.resize(kTooltipMaxChars);
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(characters.constData()), characters.size());
}

bool TrayIcon::add(const QIcon& icon, const std::string& tooltip) {
    picture_ = icon;
    tooltip_ = cutTooltip(tooltip);
    if (!available()) {
        return false;
    }
    // The desktop is asked only once an icon can be shown, and the answer is kept across remove()
    // and a later add().
    if (!hostClicks_) {
        hostClicks_ = trayClicksOfTheDesktop();
    }
    if (!icon_) {
        icon_ = std::make_unique<QSystemTrayIcon>();
        // The icon does not take ownership of the menu; menu_ is declared before icon_, so it is
        // still there when the icon is destroyed.
        icon_->setContextMenu(&menu_);
        connect(icon_.get(), &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) { activate(reason); });
    }
    icon_->setIcon(picture_);
    icon_->setToolTip(tooltip_);
    icon_->show();
    shown_ = true;
    return true;
}

bool TrayIcon::showsWindow(QSystemTrayIcon::ActivationReason reason, TrayClicks host) {
    switch (reason) {
        case QSystemTrayIcon::DoubleClick:
            return true;
        case QSystemTrayIcon::Trigger:
            // An XEmbed tray reports a single click too (before a double click's own report):
            // there it does nothing, as the window comes with the double click.
            return host == TrayClicks::SingleActivation;
        case QSystemTrayIcon::Context:
        case QSystemTrayIcon::MiddleClick:
        case QSystemTrayIcon::Unknown:
            break;
    }
    return false;
}

void TrayIcon::setHostClicks(TrayClicks host) {
    hostClicks_ = host;
}

void TrayIcon::activate(QSystemTrayIcon::ActivationReason reason) {
    // Until the host's kind is known, hostClicks() answers DoubleClick, so a single activation
    // does nothing.
    if (showsWindow(reason, hostClicks()) && handlers_.showRequested) {
        handlers_.showRequested();
    }
}

void TrayIcon::setIcon(const QIcon& icon) {
    picture_ = icon;
    if (icon_) {
        icon_->setIcon(picture_);
    }
}

void TrayIcon::setTooltip(const std::string& tooltip) {
    tooltip_ = cutTooltip(tooltip);
    if (icon_) {
        icon_->setToolTip(tooltip_);
    }
}

void TrayIcon::remove() {
    if (icon_) {
        icon_->hide();
        icon_.reset();
    }
    shown_ = false;
}

std::vector<int> TrayIcon::commands() const {
    return commands_;
}

void TrayIcon::setMenu(const std::vector<TrayMenuItem>& items) {
    std::vector<int> wanted;
    wanted.reserve(items.size());
    for (const TrayMenuItem& item : items) {
        wanted.push_back(item.command);
    }
    // Only the command numbers and their order are compared. Going from commands 5, 0, 7 to 5, 0,
    // 7 with other texts updates in place, while 5, 7 or 7, 0, 5 rebuilds the menu.
    if (wanted != commands_) {
        rebuild(items);
        return;
    }
    const QList<QAction*> actions = menu_.actions();
    for (std::size_t pos = 0; pos < items.size(); ++pos) {
        if (!items[pos].separator()) {
            // Positions match because rebuild() adds exactly one action per item, separators
            // included; an action added to the menu elsewhere would shift them.
            QAction* action = actions[static_cast<qsizetype>(pos)];
            action->setText(plainLabel(items[pos].text));
            action->setEnabled(items[pos].enabled);
        }
    }
}

void TrayIcon::rebuild(const std::vector<TrayMenuItem>& items) {
    // Clearing deletes the actions the menu owns, and their connections with them, so no QAction
    // pointer may be kept across a rebuild.
    menu_.clear();
    commands_.clear();
    for (const TrayMenuItem& item : items) {
        commands_.push_back(item.command);
        if (item.separator()) {
            menu_.addSeparator();
            continue;
        }
        QAction* action = menu_.addAction(plainLabel(item.text));
        action->setEnabled(item.enabled);
        // The number is copied for the lambda, since the item belongs to the caller's list and may
        // be gone when the action is triggered.
        const int command = item.command;
        connect(action, &QAction::triggered, this, [this, command] {
            if (handlers_.command) {
                handlers_.command(command);
            }
        });
    }
}

}  // namespace quibnet
