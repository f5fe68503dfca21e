#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "common/Process.h"

namespace quibnet::test {

// A dbus-daemon of the test's own (the session configuration) on a socket in the folder given,
// ready once the constructor returns (or not ready, with its errors to show); ended by pid when
// the object goes. It stands in for the system bus or for the user's session bus.
class PrivateBus {
public:
    explicit PrivateBus(const std::filesystem::path& dir);

    bool ready() const { return ready_; }
    const std::string& address() const { return address_; }  // "unix:path=..."
    std::string errors() const;
    // The daemon's process (to stop it with SIGSTOP, for a bus that does not answer).
    Process& process() { return *daemon_; }

private:
    std::filesystem::path dir_;
    std::string address_;
    std::unique_ptr<Process> daemon_;
    bool ready_ = false;
};

}  // namespace quibnet::test
