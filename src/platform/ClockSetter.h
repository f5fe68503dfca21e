#pragma once

#include <cerrno>
#include <cstdint>
#include <optional>
#include <stop_token>

#include "platform/Result.h"

namespace quibnet {

// Setting the system's wall clock.
class ClockSetter {
public:
    // The failure code that says the process may not set the clock itself: the text of the
    // Error then holds only why the system's time service did not do it.
    static constexpr int kNoPrivilege = EPERM;

    virtual ~ClockSetter() = default;

    // Whether the system's own time service keeps the clock synchronised (it will go on steering
    // it after we set it); nullopt when that cannot be known (no such service answers).
    virtual std::optional<bool> timeServiceActive(std::stop_token stop) = 0;

    // Steps the clock by offsetMicros: the new time is the wall clock read at the moment of the
    // request plus the offset, so the time spent getting here does not age it. The time set (UTC
    // microseconds since the epoch) on success; otherwise the reason in the platform's words,
    // with kNoPrivilege as the code when the last way left was refused for want of a privilege.
    virtual Result<std::int64_t> stepBy(std::int64_t offsetMicros, std::stop_token stop) = 0;
};

}  // namespace quibnet
