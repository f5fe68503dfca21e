#pragma once

#include <time.h>

#include <chrono>
#include <functional>

#include "platform/ClockSetter.h"

namespace quibnet {

// The clock set the way a desktop user may: systemd-timedated over the system bus
// ($DBUS_SYSTEM_BUS_ADDRESS when set), org.freedesktop.timedate1.SetTime with absolute
// microseconds, not relative, interactive (polkit may ask the user at the desktop); it also
// writes the hardware clock. When timedated is not there or refuses, clock_settime on
// CLOCK_REALTIME if the process holds CAP_SYS_TIME. A bus connection per request: the clock is
// set at most a few times an hour, from several workers at once.
class TimedatedClockSetter final : public ClockSetter {
public:
    struct Options {
        // The connection's authentication, then the NTP property's reply.
        std::chrono::milliseconds connectTimeout{5000};
        std::chrono::milliseconds queryTimeout{5000};
        // SetTime may wait for the user's answer to polkit's question; a stop request ends the
        // wait at once.
        std::chrono::milliseconds setTimeout{120000};
        // The fallback's two system calls. Tests give their own: no test ever sets the clock of
        // the machine it runs on. Empty: clock_settime and the process's effective CAP_SYS_TIME.
        std::function<int(clockid_t, const timespec*)> setRealtime;
        std::function<bool()> hasTimePrivilege;
    };

    TimedatedClockSetter();
    explicit TimedatedClockSetter(Options options);

    // timedated's NTP property: whether its time service (systemd-timesyncd, chrony, ...) is on.
    std::optional<bool> timeServiceActive(std::stop_token stop) override;
    Result<std::int64_t> stepBy(std::int64_t offsetMicros, std::stop_token stop) override;

private:
    Options options_;
};

// Whether CAP_SYS_TIME is in the process's effective set.
bool processHasTimePrivilege();

}  // namespace quibnet
