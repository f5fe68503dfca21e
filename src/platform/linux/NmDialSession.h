#pragma once

// One dial of the NetworkManager backend: it activates the profile on a bus connection of its
// own, follows the activation's and its device's state changes, and answers NetworkManager's
// request for the password as a secret agent registered for the length of the dial.

#include <systemd/sd-bus.h>

#include <cstdint>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "platform/linux/NmDialer.h"
#include "platform/linux/SdBus.h"

namespace quibnet {

// How a dial ended, for the backend to record: the code (0: activated), the active connection
// it leaves behind (empty: none, so no handle), and the bus's words for the code when a failure
// came with them.
struct NmDialOutcome {
    int code = 0;
    std::string activePath;
    std::optional<std::string> detail;
};

// One dial: its own bus connection, the signal matches of the activation and the secret agent,
// all gone when it ends. The password copy is wiped when the session goes.
class NmDialSession {
public:
    NmDialSession(const NmDialerOptions& options, const std::string& password)
        : options_(options), password_(password) {}
    NmDialSession(const NmDialSession&) = delete;
    NmDialSession& operator=(const NmDialSession&) = delete;
    ~NmDialSession();

    NmDialOutcome run(const std::string& entry, std::stop_token stop);

private:
    struct Seen {
        std::uint32_t state = 0;
        std::uint32_t reason = 0;
    };
    enum class Reply { Pending, Done, Failed };

    int start(const std::string& entry);
    int wait(const std::stop_token& stop);
    int succeeded();
    int failed(bool stillListed);
    // Keeps the bus's words for the code that ends the dial.
    int fail(int code, const std::string& detail);
    void registerAgent();
    void unregisterAgent();
    int answerSecrets(sd_bus_message* m);

    static int onActivateReply(sd_bus_message* m, void* userdata, sd_bus_error* error);
    static int onActiveStateChanged(sd_bus_message* m, void* userdata, sd_bus_error* error);
    static int onDeviceStateChanged(sd_bus_message* m, void* userdata, sd_bus_error* error);
    static int onGetSecrets(sd_bus_message* m, void* userdata, sd_bus_error* error);
    static int onNothingToDo(sd_bus_message* m, void* userdata, sd_bus_error* error);

    static const sd_bus_vtable kAgentVtable[];

    const NmDialerOptions& options_;
    std::string password_;
    // Declared before the slots so that they go first.
    sdbus::Bus bus_;
    sdbus::Slot activeMatch_;
    sdbus::Slot deviceMatch_;
    sdbus::Slot agentObject_;
    sdbus::Slot activateCall_;
    std::string nmOwner_;  // NetworkManager's unique name: the only caller the agent answers
    std::string profilePath_;
    bool agentRegistered_ = false;
    Reply reply_ = Reply::Pending;
    std::string replyError_;
    bool replyTimedOut_ = false;
    std::string activePath_;
    std::vector<std::string> devices_;
    std::map<std::string, Seen> activeSeen_;  // the last state change of each active connection
    std::map<std::string, Seen> deviceSeen_;  // the last change of each device to a down state
    bool answered_ = false;
    bool keptByProfile_ = false;
    bool passwordRefused_ = false;
    std::string leftPath_;  // the active connection the caller is left with
    std::optional<std::string> detail_;
};

}  // namespace quibnet
