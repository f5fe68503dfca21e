#include "platform/linux/SdBus.h"

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace quibnet::sdbus {
namespace {

std::uint64_t microseconds(std::chrono::steady_clock::duration d) {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(d).count();
    return us > 0 ? static_cast<std::uint64_t>(us) : 0;
}

}  // namespace

int waitUntilReady(sd_bus* bus, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        if (const int ready = sd_bus_is_ready(bus); ready != 0) {
            return ready;
        }
        // Nothing is registered on a bus that is not ready yet: processing only moves the
        // authentication and the Hello call on.
        const int processed = sd_bus_process(bus, nullptr);
        if (processed < 0) {
            return processed;
        }
        if (processed > 0) {
            continue;
        }
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) {
            return -ETIMEDOUT;
        }
        if (const int waited = sd_bus_wait(bus, microseconds(left)); waited < 0) {
            return waited;
        }
    }
}

Result<Bus> openSystemBus(std::chrono::milliseconds connectTimeout, std::chrono::milliseconds callTimeout) {
    const auto deadline = std::chrono::steady_clock::now() + connectTimeout;
    sd_bus* raw = nullptr;
    // Connects without waiting: the authentication runs in waitUntilReady.
    if (const int r = sd_bus_open_system(&raw); r < 0) {
        return Error{"Cannot connect to the system bus: " + errnoText(r), -r};
    }
    Bus bus(raw);
    if (const int r = sd_bus_set_method_call_timeout(bus.get(), microseconds(callTimeout)); r < 0) {
        return Error{"Cannot set up the system bus: " + errnoText(r), -r};
    }
    if (const int r = waitUntilReady(bus.get(), deadline); r < 0) {
        return Error{"The system bus did not answer: " + errnoText(r), -r};
    }
    return bus;
}

std::string errnoText(int r) {
    return std::error_code(r < 0 ? -r : r, std::system_category()).message();
}

}  // namespace quibnet::sdbus
