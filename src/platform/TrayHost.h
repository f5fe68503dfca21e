#pragma once

#include <chrono>

namespace quibnet {

// How the desktop's notification area reports a click on our icon. An XEmbed tray hands the
// icon its mouse events, so a double click arrives as one. A StatusNotifierItem host (KDE
// Plasma, GNOME with the AppIndicator extension, ...) tells the program only "activate" for a
// click, never a double click; Qt's tray uses such a host whenever a watcher
// (org.kde.StatusNotifierWatcher) is on the session bus.
enum class TrayClicks { DoubleClick, SingleActivation };

// Asks the session bus ($DBUS_SESSION_BUS_ADDRESS) whether a StatusNotifierItem watcher runs,
// within the timeout; DoubleClick when it does not, or when the bus cannot be asked.
TrayClicks trayClicksOfTheDesktop(std::chrono::milliseconds timeout = std::chrono::milliseconds(1000));

}  // namespace quibnet
