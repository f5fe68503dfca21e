/*
 * Ends the login session through logind: terminateSession opens the system bus, asks for the
 * session of the current process and terminates it by its object path. When that lookup fails, the
 * session id captured from the environment is used instead, if there is one. A failure on the way
 * comes back as an Error with a text and an errno value.
 */
#include "platform/linux/Logind.h"

#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <utility>

#include "platform/linux/SdBus.h"

namespace quibnet {
namespace {

constexpr const char* kLogindService = "org.freedesktop.login1";
constexpr const char* kLogindPath = "/org/freedesktop/login1";
constexpr const char* kManagerInterface = "org.freedesktop.login1.Manager";
constexpr const char* kSessionInterface = "org.freedesktop.login1.Session";
constexpr const char* kGetSessionByPid = "GetSessionByPID";
constexpr const char* kTerminate = "Terminate";
constexpr const char* kTerminateSession = "TerminateSession";
constexpr const char* kSessionIdVariable = "XDG_SESSION_ID";

using sdbus::BusError;
using sdbus::Message;

// The failure of a call that returned r (negative): the bus's message and errno when the peer
// answered with an error, otherwise the local errno.
Error errorOf(const BusError& error, int r) {
    int code = -r;
    if (sd_bus_error_is_set(error.get())) {
        code = sd_bus_error_get_errno(error.get());
    }
    std::string text = error.get()->message != nullptr ? error.get()->message : errnoText(code);
    return Error{std::move(text), code};
}

Result<std::string> sessionOfProcess(sd_bus* bus) {
    BusError error;
    sd_bus_message* raw = nullptr;
    // The variable arguments are read by the type string, so the process id is cast to the 32-bit
    // unsigned integer that "u" stands for.
    const int r = sd_bus_call_method(bus, kLogindService, kLogindPath, kManagerInterface, kGetSessionByPid, error.get(),
                                     &raw, "u", static_cast<std::uint32_t>(::getpid()));
    // Wrapped before r is checked, so that a reply has an owner on every way out.
    const Message reply(raw);
    if (r < 0) {
        return errorOf(error, r);
    }
    const char* path = nullptr;
    const int read = sd_bus_message_read(reply.get(), "o", &path);
    if (read < 0 || path == nullptr) {
        return errnoError(read < 0 ? -read : EBADMSG);
    }
    // The path points into the reply's memory, so it is copied before the reply goes away.
    return std::string(path);
}

// Calls a method with one string argument, or with none when argument is null; types must describe
// the same choice. The reply's content is not asked for, just whether the call succeeded.
Result<void> call(sd_bus* bus, const char* path, const char* interface, const char* method, const char* types,
                  const char* argument) {
    BusError error;
    const int r =
        argument != nullptr
            ? sd_bus_call_method(bus, kLogindService, path, interface, method, error.get(), nullptr, types, argument)
            : sd_bus_call_method(bus, kLogindService, path, interface, method, error.get(), nullptr, types);
    if (r < 0) {
        return errorOf(error, r);
    }
    return {};
}

}  // namespace

LogindSessionManager::Options LogindSessionManager::Options::fromProcess() {
    Options options;
    // A variable that is set but empty counts as unset, so sessionId is never an empty string from
    // here.
    if (const char* id = std::getenv(kSessionIdVariable); id != nullptr && *id != '\0') {
        options.sessionId = id;
    }
    return options;
}

LogindSessionManager::LogindSessionManager(Options options) : options_(std::move(options)) {}

Result<void> LogindSessionManager::terminateSession() {
    const Result<sdbus::Bus> opened = sdbus::openSystemBus(options_.callTimeout, options_.callTimeout);
    if (!opened) {
        return opened.error();
    }
    sd_bus* bus = opened->get();

    const Result<std::string> session = sessionOfProcess(bus);
    if (session) {
        // A failed Terminate is returned as it is; the fallback below is for a failed lookup, not
        // for a refused request.
        return call(bus, session->c_str(), kSessionInterface, kTerminate, nullptr, nullptr);
    }
    // Not in a session scope of our own (a user service, a cron job): the session we were
    // started from, when the environment names one.
    if (!options_.sessionId || options_.sessionId->empty()) {
        // With no id to fall back on, the lookup's error is the one that tells why no session was
        // ended.
        return session.error();
    }
    return call(bus, kLogindPath, kManagerInterface, kTerminateSession, "s", options_.sessionId->c_str());
}

std::unique_ptr<SessionManager> makeSessionManager() {
    return std::make_unique<LogindSessionManager>(LogindSessionManager::Options::fromProcess());
}

}  // namespace quibnet
