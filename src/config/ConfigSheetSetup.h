#pragma once

#include <filesystem>
#include <functional>

#include "base/MonitorMessages.h"
#include "base/SecretSettings.h"
#include "platform/Dialer.h"
#include "platform/MainThread.h"
#include "platform/SystemInfo.h"

namespace quibnet::config {

class DialEntryLister;

// What the configuration sheet is given: by the engine (its settings file, its language, its
// system family, its message interface, its system services) and by the front end that shows it
// (the program to start with the session, the live preview of the curve's transparency, the
// worker that lists the dial-up entries). Everything referred to outlives the sheet.
struct ConfigSheetSetup {
    // ---- from the engine ----
    std::filesystem::path settingsIni;
    int language = 1;       // the sheet's own buttons; each page reads LANGUAGE itself
    bool osFamily1 = true;  // the platform family whose features are all there
    bool wizard = false;    // the first run's wizard instead of the tabbed sheet
    const SecretSettings* secrets = nullptr;
    MonitorMessages* messages = nullptr;  // Apply's reload of the settings
    const SystemInfo* system = nullptr;   // the network interfaces
    Dialer* dialer = nullptr;             // null: no dial-up layer on this system
    MainThread* mainThread = nullptr;     // where the dial-up entries' answer comes back

    // ---- from the front end ----
    std::filesystem::path executable;        // the Exec of the autostart entry
    std::filesystem::path autostartFile;     // empty: the session's (Autostart.h)
    std::function<void(int)> previewAlpha;   // the curve window's opacity while the slider moves
    DialEntryLister* entryLister = nullptr;  // null: the RAS page keeps the stored entry
};

}  // namespace quibnet::config
