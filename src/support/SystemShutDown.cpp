// MySystemShutDown: a reboot or power-off asked of logind.
//
// logind checks the caller's right itself (polkit's org.freedesktop.login1.power-off and
// .reboot actions, or root): the request is sent non-interactive, so a caller without the
// right gets a refusal at once instead of a password prompt that nobody may be there to answer.

#include <systemd/sd-bus.h>

#include <cstdint>
#include <ctime>
#include <memory>

#include "support/QuibnetSupport.h"

namespace {

constexpr const char* kLogindService = "org.freedesktop.login1";
constexpr const char* kLogindPath = "/org/freedesktop/login1";
constexpr const char* kLogindManager = "org.freedesktop.login1.Manager";
constexpr const char* kPowerOffMethod = "PowerOff";
constexpr const char* kRebootMethod = "Reboot";
// A bus that accepts the connection and never speaks would hold a blocking call for sd-bus's
// 90 s authentication timeout, whatever the call timeout says: the connection is made ready
// within kConnectTimeoutUsec first, and the call is then bounded by kCallTimeoutUsec (instead of
// sd-bus's 25 s).
constexpr std::uint64_t kConnectTimeoutUsec = 5'000'000;
constexpr std::uint64_t kCallTimeoutUsec = 10'000'000;

// Closed without a flush, which would wait for the authentication too; the one call's reply has
// been awaited, so nothing is left to send.
struct BusClose {
    void operator()(sd_bus* bus) const { sd_bus_close_unref(bus); }
};

std::uint64_t monotonicUsec() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000 + static_cast<std::uint64_t>(now.tv_nsec) / 1000;
}

// Authenticated and named by the bus before the deadline.
bool readyBy(sd_bus* bus, std::uint64_t deadlineUsec) {
    for (;;) {
        if (const int ready = sd_bus_is_ready(bus); ready != 0) {
            return ready > 0;
        }
        const int processed = sd_bus_process(bus, nullptr);
        if (processed < 0) {
            return false;
        }
        if (processed > 0) {
            continue;
        }
        const std::uint64_t now = monotonicUsec();
        if (now >= deadlineUsec || sd_bus_wait(bus, deadlineUsec - now) < 0) {
            return false;
        }
    }
}

}  // namespace

extern "C" int MySystemShutDown(int powerOff) {
    const std::uint64_t deadline = monotonicUsec() + kConnectTimeoutUsec;
    sd_bus* raw = nullptr;
    if (sd_bus_open_system(&raw) < 0) {
        return 0;
    }
    const std::unique_ptr<sd_bus, BusClose> bus(raw);
    if (sd_bus_set_method_call_timeout(bus.get(), kCallTimeoutUsec) < 0 || !readyBy(bus.get(), deadline)) {
        return 0;
    }
    sd_bus_error error = SD_BUS_ERROR_NULL;
    const int interactive = 0;
    const int r =
        sd_bus_call_method(bus.get(), kLogindService, kLogindPath, kLogindManager,
                           powerOff != 0 ? kPowerOffMethod : kRebootMethod, &error, nullptr, "b", interactive);
    sd_bus_error_free(&error);
    return r >= 0 ? 1 : 0;
}
