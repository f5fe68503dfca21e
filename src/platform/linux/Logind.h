#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "platform/SessionManager.h"

namespace quibnet {

// logind (org.freedesktop.login1) on the system bus ($DBUS_SYSTEM_BUS_ADDRESS when set).
//
// The session is the one logind finds for our process (Manager.GetSessionByPID, then
// Session.Terminate on it); a process outside any session scope (a user service) falls back to
// the session named by $XDG_SESSION_ID (Manager.TerminateSession). A new bus connection is made
// for each request: log-off happens at most once per run.
class LogindSessionManager final : public SessionManager {
public:
    struct Options {
        std::optional<std::string> sessionId;  // $XDG_SESSION_ID; empty or nullopt: none
        // Bounds the connection's authentication and then each bus call; sd-bus would wait 90 s
        // for the one and 25 s for the other.
        std::chrono::milliseconds callTimeout{10000};
        static Options fromProcess();
    };

    explicit LogindSessionManager(Options options);

    Result<void> terminateSession() override;

private:
    Options options_;
};

}  // namespace quibnet
