#pragma once

#include <memory>

#include "platform/Result.h"

namespace quibnet {

// The user's login session, as the scheduled log-off needs it.
class SessionManager {
public:
    virtual ~SessionManager() = default;

    // Ends the session this program runs in at once; its programs are closed without being asked.
    // The error's code is the system's number for the failure (an errno value).
    virtual Result<void> terminateSession() = 0;
};

// The system's session manager (logind on the system bus).
std::unique_ptr<SessionManager> makeSessionManager();

}  // namespace quibnet
