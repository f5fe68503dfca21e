#pragma once

#include <string>
#include <string_view>

namespace quibnet {

// The message protocol from workers (and configuration pages) to the engine. Each call is the
// blocking send: it returns after the engine thread has handled the message, so the text passed
// stays valid for the whole handling. Returns false, without handling, once the engine's loop
// has ended (shutdown), so no worker waits forever.
class MonitorMessages {
public:
    virtual ~MonitorMessages() = default;

    virtual bool logLine(std::string_view text) = 0;    // WM_LOGLINE: CR and LF removed, AddLogLine
    virtual bool linkDown() = 0;                        // WM_LINKDOWN: OnLinkDown
    virtual bool linkUp(std::string_view lanText) = 0;  // WM_LINKUP: router/LAN text or "" in RAS mode
    virtual bool lanMode() = 0;                         // WM_LANMODE: OnLanMode, then OnLinkUp
    virtual bool checkVersion() = 0;                    // WM_CHECKVERSION
    virtual bool reloadConfig() = 0;                    // WM_RELOADCONFIG: LoadSettings
};

}  // namespace quibnet
