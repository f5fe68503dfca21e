#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "platform/Result.h"

namespace quibnet {

// One running instance per app directory. The running instance holds an advisory lock on a
// file in the app directory for its whole run (the kernel drops it if the process dies) and
// listens on a local socket named after the app directory. A second start, GUI or headless,
// touches no shared file: it asks the running instance to show its main window and exits 0.
class InstanceGuard {
public:
    enum class Outcome { First, AnotherIsRunning };

    virtual ~InstanceGuard() = default;

    // Takes the lock, or tells the running instance to show itself. Only an instance of our own
    // user that answers counts without the lock; otherwise the lock decides (another user may
    // listen under the name). On First, the guard keeps the lock until it is destroyed (or
    // release() is called).
    virtual Result<Outcome> acquire() = 0;
    // File descriptor of the listening socket (for the front end's event loop), -1 if none.
    virtual int listenFd() const = 0;
    // Called by the front end when listenFd() is readable: accepts a few pending connections
    // (never more than a handful per call, so a flood cannot hold the event loop; the loop calls
    // again while more wait) and runs onShowRequest for each "show" request of our own user.
    virtual void handleIncoming(const std::function<void()>& onShowRequest) = 0;
    // Releases the lock and closes the socket; idempotent.
    virtual void release() = 0;
};

std::unique_ptr<InstanceGuard> makeInstanceGuard(const std::filesystem::path& appDir);

}  // namespace quibnet
