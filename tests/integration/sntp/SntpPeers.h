#pragma once

#include <systemd/sd-bus.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/Process.h"

// The real peers of the clock synchronisation's tests: chronyd on loopback (under libfaketime
// for a clock of its own), a python stand-in answering in a chosen wrong form, and
// python-dbusmock's timedated template on a private bus in place of the system bus.
//
// No test sets the clock of the machine: before any test runs, this process gives up
// CAP_SYS_TIME for itself and every program it starts (clockPrivilegeDropped), and the clock
// setters under test talk to the mock timedated or get a recording stand-in for clock_settime.
namespace quibnet::test {

// True once CAP_SYS_TIME is out of the bounding, permitted, effective, inheritable and ambient
// sets of this process (done once, when the test program starts).
bool clockPrivilegeDropped();

// A free UDP port of 127.0.0.1 (bound, then closed again).
std::uint16_t freeUdpPort();

// chronyd -x -d serving its own clock, which runs fakeOffset ("-7200s", "+2.5s") from this
// machine's (libfaketime), on 127.0.0.1 at a free port.
class ChronyPeer {
public:
    ChronyPeer(const std::filesystem::path& dir, const std::string& fakeOffset);
    ~ChronyPeer();
    ChronyPeer(const ChronyPeer&) = delete;
    ChronyPeer& operator=(const ChronyPeer&) = delete;

    // 0 when it did not answer a request within its start limit.
    std::uint16_t port() const { return port_; }
    std::string diagnostics() const;

private:
    std::filesystem::path dir_;
    std::unique_ptr<Process> process_;
    std::uint16_t port_ = 0;
};

// ntp_standin.py answering its one request in the given form (see the script).
class NtpStandIn {
public:
    NtpStandIn(const std::filesystem::path& dir, const std::string& form, double offsetSeconds = 1.0);
    std::uint16_t port() const { return port_; }

private:
    std::unique_ptr<Process> process_;
    std::uint16_t port_ = 0;
};

// A private dbus-daemon standing in for the system bus (DBUS_SYSTEM_BUS_ADDRESS of this process
// points at it while the object lives), with python-dbusmock's timedated template on it unless
// withTimedated is false. SetTime is recorded with the moment the mock received it.
class TimedatedBus {
public:
    static constexpr const char* kAccessDenied = "org.freedesktop.DBus.Error.AccessDenied";

    struct SetTimeCall {
        std::int64_t usec = 0;
        bool relative = true;
        bool interactive = false;
        double receivedAt = 0;  // the mock's time.time()
    };

    TimedatedBus(const std::filesystem::path& dir, bool withTimedated, bool ntp = false);
    ~TimedatedBus();
    TimedatedBus(const TimedatedBus&) = delete;
    TimedatedBus& operator=(const TimedatedBus&) = delete;

    bool ready() const { return ready_; }
    std::string diagnostics() const;
    const std::string& address() const { return address_; }

    std::vector<SetTimeCall> setTimeCalls();
    // SetTime answers with this D-Bus error from now on.
    bool refuseSetTime(const std::string& errorName, const std::string& message);
    // SetTime answers only after seconds (the mock is busy meanwhile).
    bool delaySetTime(int seconds);

private:
    bool addMethod(const std::string& interface, const std::string& name, const std::string& in, const std::string& out,
                   const std::string& code);

    std::filesystem::path dir_;
    std::string address_;
    std::unique_ptr<Process> bus_;
    std::unique_ptr<Process> mock_;
    sd_bus* control_ = nullptr;
    bool ready_ = false;
};

}  // namespace quibnet::test
