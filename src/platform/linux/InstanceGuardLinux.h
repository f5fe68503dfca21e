#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/InstanceGuard.h"

namespace quibnet {

// How long a second start waits for the running instance.
struct InstanceGuardTimings {
    // When the lock is held but nobody listens yet (the other instance is between taking the
    // lock and listening), the connection is tried again this many times, this far apart.
    int connectAttempts = 20;
    std::chrono::milliseconds retryDelay{50};
    // How long the second start waits for "ok" after sending "show". A running instance that
    // is busy (a question on its terminal) still counts as running when the wait ends.
    std::chrono::milliseconds replyTimeout{1000};
    // How long the running instance waits for the request line of a connection it accepted.
    std::chrono::milliseconds requestTimeout{250};
};

// The lock file in the app directory, held for the whole run.
inline constexpr const char* kInstanceLockFileName = ".quibnet.lock";

// The abstract unix socket name for an app directory, without the leading NUL that makes it
// abstract: "quibnet:" + the canonical path, or "quibnet:#" + 32 hex digits of a hash of the
// path when that would not fit in sun_path.
std::string instanceSocketName(const std::filesystem::path& canonicalAppDir);

std::unique_ptr<InstanceGuard> makeInstanceGuard(const std::filesystem::path& appDir, InstanceGuardTimings timings);

}  // namespace quibnet
