#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fakes/TestSupport.h"

struct sd_bus;

namespace quibnet::test {

// A program the harness started, ended by its pid when the object goes (SIGTERM, then SIGKILL).
class Child {
public:
    Child(const std::vector<std::string>& argv, const std::filesystem::path& output);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return pid_ > 0; }
    // Waits for the end within the limit; the exit status, or -1 on a timeout or a signal.
    int wait(std::chrono::milliseconds limit);

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
};

// A private D-Bus daemon standing in for the system bus, with python-dbusmock's logind template
// owning org.freedesktop.login1 on it. While it lives, DBUS_SYSTEM_BUS_ADDRESS of this process
// points at it, so the code under test (and the support library it loads) talks to the mock and
// never to the machine's own logind.
class LogindMock {
public:
    static constexpr const char* kManagerPath = "/org/freedesktop/login1";
    static constexpr const char* kManagerInterface = "org.freedesktop.login1.Manager";
    static constexpr const char* kSessionInterface = "org.freedesktop.login1.Session";
    static constexpr const char* kAccessDenied = "org.freedesktop.DBus.Error.AccessDenied";

    // withLogind false: the private bus alone, nobody owning logind's name on it.
    explicit LogindMock(bool withLogind = true);
    ~LogindMock();
    LogindMock(const LogindMock&) = delete;
    LogindMock& operator=(const LogindMock&) = delete;

    // True once the mock owns its name on the private bus and the variable points there.
    bool ready() const { return ready_; }
    // Why it is not ready: the peers' own messages.
    std::string diagnostics() const;

    // Test-side methods of org.freedesktop.DBus.Mock, each on the object at path.
    // A method with Python code (args, ret, self, objects and dbus in scope).
    bool addMethod(const std::string& path, const std::string& interface, const std::string& name,
                   const std::string& inSignature, const std::string& outSignature, const std::string& code);
    // The same method made to answer with a D-Bus error of the given name.
    bool refuse(const std::string& path, const std::string& interface, const std::string& name,
                const std::string& inSignature, const std::string& errorName);
    // AddSession of the template: the session's object path.
    std::string addSession(const std::string& id, std::uint32_t uid);
    // The calls of a method so far, each as its arguments rendered as text ("false", "42", ...).
    std::vector<std::vector<std::string>> calls(const std::string& path, const std::string& method);

    const std::filesystem::path& dir() const { return tmp_.path(); }

private:
    TempDir tmp_;
    std::string address_;
    std::unique_ptr<Child> bus_;
    std::unique_ptr<Child> mock_;
    sd_bus* control_ = nullptr;
    bool ready_ = false;
};

}  // namespace quibnet::test
