/*
 * Steps the wall clock by an offset, through timedated first and by a direct system call second,
 * and asks timedated whether network time is on. stepBy() calls setThroughTimedated(), which sends
 * SetTime asynchronously so that waitForReply() can watch the bus and a stop request together;
 * onReply() passes the outcome back in a CallState. Both routes turn the offset into an absolute
 * time just before they set it and return that target in microseconds. The fallback runs only if
 * the process has the privilege and the bus attempt was not ended by a stop request.
 */
#include "platform/linux/TimedatedClockSetter.h"

#include <linux/capability.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "platform/linux/SdBus.h"
#include "platform/linux/UniqueFd.h"

namespace quibnet {
namespace {

constexpr const char* kTimedatedService = "org.freedesktop.timedate1";
constexpr const char* kTimedatedPath = "/org/freedesktop/timedate1";
constexpr const char* kTimedatedInterface = "org.freedesktop.timedate1";
constexpr const char* kSetTime = "SetTime";
constexpr const char* kNtpProperty = "NTP";
constexpr const char* kReasonPrefix = "timedated: ";
constexpr const char* kDirectPrefix = "; clock_settime: ";

constexpr std::int64_t kMicrosPerSecond = 1'000'000;

std::int64_t realtimeMicros() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * kMicrosPerSecond + ts.tv_nsec / 1000;
}

timespec timespecOf(std::int64_t micros) {
    std::int64_t seconds = micros / kMicrosPerSecond;
    std::int64_t rest = micros % kMicrosPerSecond;
    // Division rounds toward zero but tv_nsec must not be negative, so times before 1970 borrow a
    // second: -1 microsecond becomes -1 s and 999999000 ns.
    if (rest < 0) {
        rest += kMicrosPerSecond;
        --seconds;
    }
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(seconds);
    ts.tv_nsec = static_cast<long>(rest * 1000);
    return ts;
}

// The outcome of the asynchronous SetTime call.
struct CallState {
    bool done = false;
    std::optional<Error> error;
};

// Runs inside sd_bus_process() on the waiting thread, so CallState needs no lock. An error reply
// also counts as done; the waiter then finds the error set.
int onReply(sd_bus_message* reply, void* userdata, sd_bus_error*) {
    auto& state = *static_cast<CallState*>(userdata);
    state.done = true;
    if (const sd_bus_error* error = sd_bus_message_get_error(reply); error != nullptr) {
        state.error = sdbus::busErrorOf(-sd_bus_error_get_errno(error), error);
    }
    return 0;
}

// Drives the bus until the call's reply (or sd-bus's own timeout for it) has come, or stop.
Result<void> waitForReply(sd_bus* bus, const CallState& state, std::stop_token stop) {
    UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake) {
        return errnoError(errno);
    }
    // Declared after wake and so destroyed before it: the destructor waits for a callback running
    // on another thread, which keeps the descriptor open during the write.
    std::stop_callback onStop(stop, [fd = wake.get()] {
        const std::uint64_t one = 1;
        (void)!::write(fd, &one, sizeof one);
    });
    while (!state.done) {
        const int processed = sd_bus_process(bus, nullptr);
        if (processed < 0) {
            return errnoError(-processed);
        }
        // More messages may already lie in sd-bus's own queue, where poll() cannot see them, so
        // processing goes on until it returns 0. A reply that has already been read thus wins over
        // a stop request.
        if (processed > 0) {
            continue;
        }
        if (stop.stop_requested()) {
            return errnoError(ECANCELED);
        }
        std::uint64_t until = UINT64_MAX;
        int timeoutMs = -1;
        // The bus gives an absolute CLOCK_MONOTONIC time in microseconds, with UINT64_MAX for
        // none, in which case poll() waits without limit.
        if (sd_bus_get_timeout(bus, &until) >= 0 && until != UINT64_MAX) {
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            const std::int64_t nowUs = static_cast<std::int64_t>(now.tv_sec) * kMicrosPerSecond + now.tv_nsec / 1000;
            const std::int64_t leftUs = static_cast<std::int64_t>(until) - nowUs;
            // Rounded up so that poll() does not wake just before the deadline and spin: 1500 us
            // left gives 2 ms. A deadline already past is clamped to 0, since a negative value
            // would make poll() wait for ever.
            timeoutMs = static_cast<int>(std::clamp<std::int64_t>((leftUs + 999) / 1000, 0, 1 << 30));
        }
        // The events are asked for anew each round, because what the bus waits for changes, for
        // example while output is still queued.
        pollfd fds[2] = {{sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)), 0}, {wake.get(), POLLIN, 0}};
        if (::poll(fds, 2, timeoutMs) < 0 && errno != EINTR) {
            return errnoError(errno);
        }
    }
    if (state.error) {
        return *state.error;
    }
    return {};
}

// SetTime to the wall clock now plus offset, read once the bus is ready.
Result<std::int64_t> setThroughTimedated(const TimedatedClockSetter::Options& options, std::int64_t offsetMicros,
                                         std::stop_token stop) {
    Result<sdbus::Bus> opened = sdbus::openSystemBus(options.connectTimeout, options.setTimeout);
    if (!opened) {
        return opened.error();
    }
    sd_bus* bus = opened->get();
    // Both the message flag and SetTime's own argument: polkit may ask the user.
    (void)sd_bus_set_allow_interactive_authorization(bus, 1);
    CallState state;
    // Declared after state and so released first, which cancels a pending call before the
    // CallState its callback points to goes away.
    sdbus::Slot slot;
    // Taken after the connection is open, so the time spent connecting does not make the target
    // late.
    const std::int64_t target = realtimeMicros() + offsetMicros;
    sd_bus_slot* raw = nullptr;
    const int r = sd_bus_call_method_async(bus, &raw, kTimedatedService, kTimedatedPath, kTimedatedInterface, kSetTime,
                                           onReply, &state, "xbb", static_cast<std::int64_t>(target), 0, 1);
    slot.reset(raw);
    if (r < 0) {
        return errnoError(-r);
    }
    if (Result<void> replied = waitForReply(bus, state, stop); !replied) {
        return replied.error();
    }
    return target;
}

}  // namespace

bool processHasTimePrivilege() {
    __user_cap_header_struct header{};
    header.version = _LINUX_CAPABILITY_VERSION_3;
    header.pid = 0;
    // Version 3 of the interface fills two 32-bit words; CAP_TO_INDEX picks the word and
    // CAP_TO_MASK the bit within it.
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) != 0) {
        return false;
    }
    return (data[CAP_TO_INDEX(CAP_SYS_TIME)].effective & CAP_TO_MASK(CAP_SYS_TIME)) != 0;
}

TimedatedClockSetter::TimedatedClockSetter() : TimedatedClockSetter(Options{}) {}

TimedatedClockSetter::TimedatedClockSetter(Options options) : options_(std::move(options)) {
    if (!options_.setRealtime) {
        options_.setRealtime = [](clockid_t id, const timespec* ts) { return ::clock_settime(id, ts); };
    }
    if (!options_.hasTimePrivilege) {
        options_.hasTimePrivilege = processHasTimePrivilege;
    }
}

// nullopt means the state is unknown, not that the service is off. The stop request is looked at
// only before connecting; after that the timeouts bound the wait.
std::optional<bool> TimedatedClockSetter::timeServiceActive(std::stop_token stop) {
    if (stop.stop_requested()) {
        return std::nullopt;
    }
    Result<sdbus::Bus> opened = sdbus::openSystemBus(options_.connectTimeout, options_.queryTimeout);
    if (!opened) {
        return std::nullopt;
    }
    sdbus::BusError error;
    int active = 0;
    if (sd_bus_get_property_trivial(opened->get(), kTimedatedService, kTimedatedPath, kTimedatedInterface, kNtpProperty,
                                    error.get(), 'b', &active) < 0) {
        return std::nullopt;
    }
    return active != 0;
}

Result<std::int64_t> TimedatedClockSetter::stepBy(std::int64_t offsetMicros, std::stop_token stop) {
    Result<std::int64_t> viaTimedated = setThroughTimedated(options_, offsetMicros, stop);
    if (viaTimedated) {
        return viaTimedated;
    }
    // Both tests are needed: ECANCELED could also come from the bus, and then the fallback should
    // still be tried.
    if (viaTimedated.error().code == ECANCELED && stop.stop_requested()) {
        return viaTimedated.error();
    }
    const std::string reason = kReasonPrefix + viaTimedated.error().text;
    if (!options_.hasTimePrivilege()) {
        return Error{reason, kNoPrivilege};
    }
    // Computed afresh, as the failed bus attempt may have taken long.
    const std::int64_t target = realtimeMicros() + offsetMicros;
    const timespec ts = timespecOf(target);
    if (options_.setRealtime(CLOCK_REALTIME, &ts) != 0) {
        // Saved before the strings are built, since their allocations may change errno.
        const int code = errno;
        return Error{reason + kDirectPrefix + errnoText(code), code};
    }
    return target;
}

}  // namespace quibnet
