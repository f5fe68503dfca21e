#pragma once

#include <systemd/sd-bus.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

#include "fakes/TestSupport.h"
#include "platform/Result.h"

// A private bus with python-dbusmock's networkmanager template on it, for the NetworkManager
// backend's tests. Everything runs in a folder of the test; both processes are ended by pid
// when the object goes, also when a test fails half-way.
namespace quibnet::test {

struct BusUnref {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
using BusPtr = std::unique_ptr<sd_bus, BusUnref>;
struct MessageUnref {
    void operator()(sd_bus_message* m) const { sd_bus_message_unref(m); }
};
using MessagePtr = std::unique_ptr<sd_bus_message, MessageUnref>;

// A child process started with posix_spawn (no shell), output to a log file; TERM then KILL.
class Child {
public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { stop(); }

    // argv[0] is looked up in PATH.
    Result<void> start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                       const std::filesystem::path& log);
    // Waits (bounded) for the child to exit by itself; its exit status, or -1.
    int wait(std::chrono::milliseconds limit);
    void stop();
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

// One message seen on the bus by the monitor.
struct BusRecord {
    std::uint8_t type = 0;  // SD_BUS_MESSAGE_METHOD_CALL, ..._RETURN, ..._ERROR, SD_BUS_MESSAGE_SIGNAL
    std::string sender;
    std::string destination;
    std::string path;
    std::string interface;
    std::string member;
    std::uint64_t cookie = 0;
    std::uint64_t replyCookie = 0;
    std::string dump;  // every header field and argument, as sd_bus_message_dump writes them
};

// Sees every message on the bus (org.freedesktop.DBus.Monitoring.BecomeMonitor), on a thread.
class BusMonitor {
public:
    BusMonitor() = default;
    BusMonitor(const BusMonitor&) = delete;
    BusMonitor& operator=(const BusMonitor&) = delete;
    ~BusMonitor() { stop(); }

    Result<void> start(const std::string& address);
    void stop();
    std::vector<BusRecord> records() const;
    // The sender of the nth (from 1) call of member seen, waiting for it (bounded); empty if none.
    std::string waitForCallSender(const std::string& member, std::size_t nth = 1,
                                  std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
    // Waits (bounded) until a message that matches has been seen, passing over the first `from`
    // records. The number of records up to and with the match; 0 when none came.
    std::size_t waitFor(const std::function<bool(const BusRecord&)>& match,
                        std::chrono::milliseconds limit = std::chrono::seconds(10), std::size_t from = 0) const;
    std::size_t count() const;

private:
    BusPtr bus_;
    std::jthread thread_;
    mutable std::mutex mutex_;
    std::vector<BusRecord> records_;
};

class NmMock {
public:
    static constexpr const char* kName = "org.freedesktop.NetworkManager";
    static constexpr const char* kManagerPath = "/org/freedesktop/NetworkManager";
    static constexpr const char* kSettingsPath = "/org/freedesktop/NetworkManager/Settings";
    static constexpr const char* kAgentManagerPath = "/org/freedesktop/NetworkManager/AgentManager";

    NmMock();
    ~NmMock();
    NmMock(const NmMock&) = delete;
    NmMock& operator=(const NmMock&) = delete;

    // Starts the bus, the monitor and the mock, waits for the name, sets DBUS_SYSTEM_BUS_ADDRESS
    // for the code under test. withAgentManager: also an AgentManager object that records calls.
    Result<void> start(bool withAgentManager = true);
    // Ends the mock (the bus stays): NetworkManager has left the system bus.
    void stopMock();

    const std::string& address() const { return address_; }
    const std::filesystem::path& folder() const { return dir_.path(); }
    BusMonitor& monitor() { return monitor_; }
    std::string mockLog() const;
    // The mock's unique name on the bus.
    std::string owner();

    // Runs Python inside the mock (the template's objects and helpers are at hand, plus the qn_*
    // helpers of the harness); its `ret` (a text) is the answer. Errors carry the Python error.
    Result<std::string> py(const std::string& code);

    // Settings.AddConnection with the settings as a Python dict literal; the profile's path.
    std::string addProfile(const std::string& pythonSettings);
    std::string addEthernetDevice(const std::string& name, const std::string& interface);
    // How the scripted ActivateConnection behaves: the device it picks for "/", the state the new
    // active connection starts in (2 activated, 1 activating), a refusal with this message.
    void scriptActivation(const std::string& devicePath, std::uint32_t initialState, const std::string& refusal = "");
    void setActiveState(const std::string& activePath, std::uint32_t state, std::uint32_t reason);
    void setDeviceState(const std::string& devicePath, std::uint32_t state, std::uint32_t reason);
    void removeActive(const std::string& devicePath, const std::string& activePath);
    std::vector<std::string> activePaths();
    // NetworkManager's side of the secret agent: GetSecrets sent from the mock's own connection
    // to agentName for the profile; the answer as "setting.key=SHA256 ..." or "error NAME".
    std::string askSecrets(const std::string& agentName, const std::string& profilePath, const std::string& setting,
                           std::uint32_t flags);

    // GetMethodCalls of an object: each call's arguments as texts (strings, paths, numbers).
    std::vector<std::vector<std::string>> methodCalls(const std::string& path, const std::string& method);
    // Waits (bounded) until method has been called on path at least n times.
    bool waitForCalls(const std::string& path, const std::string& method, std::size_t n,
                      std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Every object of the mock, and GetCalls of each dumped as text.
    std::vector<std::string> objectPaths();
    std::string allRecordedCalls();

    sd_bus* control() { return control_.get(); }

private:
    TempDir dir_;
    std::string address_;
    Child daemon_;
    Child mock_;
    BusMonitor monitor_;
    BusPtr control_;
};

std::string sha256Hex(const std::string& text);

}  // namespace quibnet::test
