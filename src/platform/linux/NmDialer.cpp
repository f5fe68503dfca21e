#include "platform/linux/NmDialer.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <mutex>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include "platform/linux/InterfaceStatistics.h"
#include "platform/linux/NmBus.h"
#include "platform/linux/SdBus.h"
#include "platform/linux/UniqueFd.h"

namespace quibnet {
namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

// ---- sd-bus ownership ----

using BusPtr = sdbus::Bus;
using MessagePtr = sdbus::Message;
using SlotPtr = sdbus::Slot;
using sdbus::BusError;
using sdbus::busErrorOf;
using sdbus::drain;
using sdbus::errnoText;
using sdbus::isGone;
using sdbus::isNoService;
using sdbus::readDictionaries;
using sdbus::readDictionary;

std::int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now().time_since_epoch()).count();
}

}  // namespace

// ---- the backend ----

struct NmDialer::Impl {
    explicit Impl(NmDialerOptions o) : options(std::move(o)) {}

    struct Tracked {
        std::string path;
        std::optional<std::int64_t> activatedAtMs;
        std::string interface;  // empty until found
        std::optional<LinkStatistics> baseline;
    };

    NmDialerOptions options;

    // The connection for every call but a dial's; made again when it was lost.
    std::mutex busMutex;
    BusPtr bus;

    // Lock order: busMutex before tableMutex, never the other way.
    std::mutex tableMutex;
    std::map<std::string, ConnHandle, std::less<>> handleByPath;
    std::map<ConnHandle, Tracked> tracked;
    ConnHandle nextHandle = 1;

    // The bus's own words for the last failure of the codes that carry them.
    std::mutex detailMutex;
    std::map<int, std::string> details;

    // One dial at a time: NetworkManager takes one agent per identifier and user.
    std::mutex dialMutex;

    std::int64_t nowMs() const { return options.monotonicMs ? options.monotonicMs() : steadyMs(); }

    template <class F>
    auto withBus(F&& f) -> decltype(f(static_cast<sd_bus*>(nullptr))) {
        std::lock_guard lock(busMutex);
        if (!bus || sd_bus_is_open(bus.get()) <= 0) {
            auto opened = nm::openSystemBus(options.callTimeout);
            if (!opened) {
                return opened.error();
            }
            bus = std::move(opened.value());
        }
        auto result = f(bus.get());
        // Nothing is expected unasked on this connection but the bus's own NameAcquired.
        if (drain(bus.get()) < 0 || sd_bus_is_open(bus.get()) <= 0) {
            bus.reset();
        }
        return result;
    }

    ConnHandle handleFor(const std::string& path) {
        std::lock_guard lock(tableMutex);
        if (auto it = handleByPath.find(path); it != handleByPath.end()) {
            return it->second;
        }
        const ConnHandle handle = nextHandle++;
        handleByPath.emplace(path, handle);
        tracked.emplace(handle, Tracked{path, std::nullopt, {}, std::nullopt});
        return handle;
    }

    std::optional<Tracked> find(ConnHandle handle) {
        std::lock_guard lock(tableMutex);
        if (auto it = tracked.find(handle); it != tracked.end()) {
            return it->second;
        }
        return std::nullopt;
    }

    void retire(ConnHandle handle) {
        std::lock_guard lock(tableMutex);
        if (auto it = tracked.find(handle); it != tracked.end()) {
            handleByPath.erase(it->second.path);
            tracked.erase(it);
        }
    }

    // Forgets every active connection NetworkManager no longer lists: their handles are invalid
    // from now on, and a path it hands out again gets a new handle.
    void retireMissing(const std::vector<std::string>& listed) {
        std::lock_guard lock(tableMutex);
        for (auto it = tracked.begin(); it != tracked.end();) {
            if (std::find(listed.begin(), listed.end(), it->second.path) == listed.end()) {
                handleByPath.erase(it->second.path);
                it = tracked.erase(it);
            } else {
                ++it;
            }
        }
    }

    void noteActivated(ConnHandle handle) {
        const std::int64_t now = nowMs();
        std::lock_guard lock(tableMutex);
        if (auto it = tracked.find(handle); it != tracked.end() && !it->second.activatedAtMs) {
            it->second.activatedAtMs = now;
        }
    }

    void noteInterface(ConnHandle handle, const std::string& interface) {
        std::lock_guard lock(tableMutex);
        if (auto it = tracked.find(handle); it != tracked.end()) {
            it->second.interface = interface;
        }
    }

    int fail(int code, const std::string& detail) {
        std::lock_guard lock(detailMutex);
        details[code] = detail;
        return code;
    }

    // The interface of an active connection: its first device's.
    Result<std::string> interfaceOf(sd_bus* b, const std::string& path) {
        auto devices = nm::getPaths(b, path, nm::kActiveInterface, "Devices");
        if (!devices) {
            return devices.error();
        }
        if (!*devices || (*devices)->empty()) {
            return std::string();
        }
        return nm::deviceInterface(b, (*devices)->front());
    }

    // The handle's interface, asked of NetworkManager the first time.
    Result<std::string> interfaceOf(ConnHandle handle) {
        auto known = find(handle);
        if (!known) {
            return Error{"No such connection", EBADF};
        }
        if (!known->interface.empty()) {
            return known->interface;
        }
        auto interface = withBus([&](sd_bus* b) { return interfaceOf(b, known->path); });
        if (interface && !interface->empty()) {
            noteInterface(handle, *interface);
        }
        return interface;
    }
};

namespace {

// How a dial ended, for the backend to record: the code (0: activated), the active connection
// it leaves behind (empty: none, so no handle), and the bus's words for the code when a failure
// came with them.
struct DialOutcome {
    int code = 0;
    std::string activePath;
    std::optional<std::string> detail;
};

// One dial: its own bus connection, the signal matches of the activation and the secret agent,
// all gone when it ends. The password copy is wiped when the session goes.
class DialSession {
public:
    DialSession(const NmDialerOptions& options, const std::string& password) : options_(options), password_(password) {}
    DialSession(const DialSession&) = delete;
    DialSession& operator=(const DialSession&) = delete;
    ~DialSession() {
        unregisterAgent();
        explicit_bzero(password_.data(), password_.size());
    }

    DialOutcome run(const std::string& entry, std::stop_token stop);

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
    BusPtr bus_;
    SlotPtr activeMatch_;
    SlotPtr deviceMatch_;
    SlotPtr agentObject_;
    SlotPtr activateCall_;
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

const sd_bus_vtable DialSession::kAgentVtable[] = {
    SD_BUS_VTABLE_START(0),
    // Unprivileged as far as sd-bus goes: onGetSecrets itself answers NetworkManager alone.
    SD_BUS_METHOD("GetSecrets", "a{sa{sv}}osasu", "a{sa{sv}}", DialSession::onGetSecrets, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("CancelGetSecrets", "os", "", DialSession::onNothingToDo, SD_BUS_VTABLE_UNPRIVILEGED),
    // Nothing is ever stored, so there is nothing to save or delete.
    SD_BUS_METHOD("SaveSecrets", "a{sa{sv}}o", "", DialSession::onNothingToDo, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("DeleteSecrets", "a{sa{sv}}o", "", DialSession::onNothingToDo, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END};

DialOutcome DialSession::run(const std::string& entry, std::stop_token stop) {
    if (stop.stop_requested()) {
        return DialOutcome{nm::kDialStopped, {}, std::nullopt};
    }
    int code = start(entry);
    if (code == 0) {
        code = wait(stop);
    }
    return DialOutcome{code, leftPath_, detail_};
}

int DialSession::fail(int code, const std::string& detail) {
    detail_ = detail;
    return code;
}

int DialSession::start(const std::string& entry) {
    auto opened = nm::openSystemBus(options_.callTimeout);
    if (!opened) {
        return fail(nm::kBusUnavailable, opened.error().text);
    }
    bus_ = std::move(opened.value());

    BusError error;
    sd_bus_message* rawReply = nullptr;
    int r = sd_bus_call_method(bus_.get(), nm::kBusName, nm::kBusPath, nm::kBusInterface, "GetNameOwner", error.get(),
                               &rawReply, "s", nm::kNmName);
    MessagePtr ownerReply(rawReply);
    const char* owner = nullptr;
    if (r < 0 || (r = sd_bus_message_read_basic(ownerReply.get(), SD_BUS_TYPE_STRING, &owner)) < 0) {
        return fail(nm::kBusUnavailable, busErrorOf(r, error.get()).text);
    }
    nmOwner_ = owner;

    auto profile = nm::findProfile(bus_.get(), entry);
    if (!profile) {
        return fail(nm::kBusUnavailable, profile.error().text);
    }
    if (!*profile) {
        return nm::kEntryNotFound;
    }
    profilePath_ = **profile;

    // The matches name NetworkManager's unique name: its signals, nobody else's. They are in place
    // before the activation starts, so no state change of it can be missed.
    sd_bus_slot* slot = nullptr;
    if ((r = sd_bus_match_signal(bus_.get(), &slot, nmOwner_.c_str(), nullptr, nm::kActiveInterface, "StateChanged",
                                 onActiveStateChanged, this)) < 0) {
        return fail(nm::kBusUnavailable, busErrorOf(r, nullptr).text);
    }
    activeMatch_.reset(slot);
    if ((r = sd_bus_match_signal(bus_.get(), &slot, nmOwner_.c_str(), nullptr, nm::kDeviceInterface, "StateChanged",
                                 onDeviceStateChanged, this)) < 0) {
        return fail(nm::kBusUnavailable, busErrorOf(r, nullptr).text);
    }
    deviceMatch_.reset(slot);

    if (!password_.empty()) {
        registerAgent();
    }

    // "/" for the device and the specific object: NetworkManager picks the profile's device.
    if ((r = sd_bus_call_method_async(bus_.get(), &slot, nm::kNmName, nm::kNmPath, nm::kNmInterface,
                                      "ActivateConnection", onActivateReply, this, "ooo", profilePath_.c_str(),
                                      nm::kNoObject, nm::kNoObject)) < 0) {
        return fail(nm::kBusUnavailable, busErrorOf(r, nullptr).text);
    }
    activateCall_.reset(slot);
    return 0;
}

void DialSession::registerAgent() {
    sd_bus_slot* slot = nullptr;
    if (sd_bus_add_object_vtable(bus_.get(), &slot, nm::kAgentPath, nm::kAgentInterface, kAgentVtable, this) < 0) {
        return;
    }
    agentObject_.reset(slot);
    BusError error;
    MessagePtr reply;
    const int r =
        nm::callMethod(bus_.get(), nm::kAgentManagerPath, nm::kAgentManagerInterface, "Register", error, reply,
                       [&](sd_bus_message* m) {
                           return sd_bus_message_append_basic(m, SD_BUS_TYPE_STRING, options_.agentIdentifier.c_str());
                       });
    // Without an agent a profile that keeps its own password still dials; one that needs ours
    // fails with NetworkManager's "no secrets" reason.
    agentRegistered_ = r >= 0;
}

void DialSession::unregisterAgent() {
    if (!agentRegistered_ || !bus_ || sd_bus_is_open(bus_.get()) <= 0) {
        return;
    }
    agentRegistered_ = false;
    BusError error;
    MessagePtr reply;
    // NetworkManager also drops the agent when this connection closes, right after.
    nm::callMethod(bus_.get(), nm::kAgentManagerPath, nm::kAgentManagerInterface, "Unregister", error, reply,
                   nm::noArguments);
}

int DialSession::wait(const std::stop_token& stop) {
    const int stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopFd < 0) {
        return fail(nm::kBusUnavailable, errnoText(errno));
    }
    UniqueFd stopGuard(stopFd);
    std::stop_callback wake(stop, [stopFd] {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(stopFd, &one, sizeof one);
    });

    const auto deadline = SteadyClock::now() + options_.dialTimeout;
    auto nextRead = SteadyClock::time_point::min();
    std::optional<SteadyClock::time_point> endReadAt;
    bool goneRead = false;
    for (;;) {
        if (drain(bus_.get()) < 0) {
            return fail(nm::kBusUnavailable, "The connection to the system bus was lost");
        }
        if (reply_ == Reply::Failed) {
            return fail(replyTimedOut_ ? nm::kBusUnavailable : nm::kActivationRefused, replyError_);
        }
        if (reply_ == Reply::Done) {
            if (auto seen = activeSeen_.find(activePath_); seen != activeSeen_.end()) {
                if (seen->second.state == nm::kActiveStateActivated) {
                    return succeeded();
                }
                if (seen->second.state == nm::kActiveStateDeactivating ||
                    seen->second.state == nm::kActiveStateDeactivated) {
                    return failed(true);
                }
            }
            if (endReadAt && SteadyClock::now() >= *endReadAt + options_.statePollPeriod) {
                return failed(!goneRead);
            }
            if (!endReadAt && SteadyClock::now() >= nextRead) {
                nextRead = SteadyClock::now() + options_.statePollPeriod;
                if (devices_.empty()) {
                    if (auto devices = nm::getPaths(bus_.get(), activePath_, nm::kActiveInterface, "Devices");
                        devices && *devices) {
                        devices_ = **devices;
                    }
                }
                auto state = nm::getNumber(bus_.get(), activePath_, nm::kActiveInterface, "State");
                if (state && *state && **state == nm::kActiveStateActivated) {
                    return succeeded();
                }
                if (state && (!*state || **state == nm::kActiveStateDeactivated)) {
                    // Ended (or gone). The state signal that carries the reason may still be on
                    // its way, or queued behind this read: it gets one more poll period.
                    endReadAt = SteadyClock::now();
                    goneRead = !*state;
                }
                continue;  // handle what arrived meanwhile before waiting
            }
        }
        if (stop.stop_requested()) {
            leftPath_ = activePath_;
            return nm::kDialStopped;
        }
        const auto now = SteadyClock::now();
        if (now >= deadline) {
            // Still activating: the caller hangs it up with this handle.
            leftPath_ = activePath_;
            return nm::kDialTimedOut;
        }
        auto until = deadline;
        if (reply_ == Reply::Done) {
            until = std::min(until, endReadAt ? *endReadAt + options_.statePollPeriod : nextRead);
        }
        auto waitMs = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
        std::uint64_t busTimeoutUs = 0;
        if (sd_bus_get_timeout(bus_.get(), &busTimeoutUs) >= 0 && busTimeoutUs != UINT64_MAX) {
            timespec ts{};
            ::clock_gettime(CLOCK_MONOTONIC, &ts);
            const auto nowUs =
                static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000 + static_cast<std::uint64_t>(ts.tv_nsec) / 1000;
            const auto busMs =
                busTimeoutUs > nowUs ? static_cast<std::int64_t>((busTimeoutUs - nowUs + 999) / 1000) : 0;
            waitMs = std::min<std::int64_t>(waitMs, busMs);
        }
        const int events = sd_bus_get_events(bus_.get());
        if (events < 0) {
            return fail(nm::kBusUnavailable, "The connection to the system bus was lost");
        }
        std::array<pollfd, 2> fds{pollfd{sd_bus_get_fd(bus_.get()), static_cast<short>(events), 0},
                                  pollfd{stopFd, POLLIN, 0}};
        if (::poll(fds.data(), fds.size(), static_cast<int>(std::max<std::int64_t>(waitMs, 0))) < 0 && errno != EINTR) {
            return fail(nm::kBusUnavailable, errnoText(errno));
        }
    }
}

int DialSession::succeeded() {
    leftPath_ = activePath_;
    return 0;
}

int DialSession::failed(bool stillListed) {
    std::optional<std::uint32_t> activeReason;
    if (auto seen = activeSeen_.find(activePath_); seen != activeSeen_.end()) {
        activeReason = seen->second.reason;
    }
    std::optional<std::uint32_t> deviceReason;
    for (const auto& device : devices_) {
        if (auto seen = deviceSeen_.find(device); seen != deviceSeen_.end()) {
            deviceReason = seen->second.reason;
        }
    }
    if (!deviceReason || *deviceReason == nm::kDeviceReasonNone || *deviceReason == nm::kDeviceReasonUnknown) {
        // No telling signal arrived: the device's last reason, when it is down now.
        for (const auto& device : devices_) {
            Error error;
            if (auto reply = nm::getProperty(bus_.get(), device, nm::kDeviceInterface, "StateReason", "(uu)", error)) {
                std::uint32_t state = 0;
                std::uint32_t reason = 0;
                if (sd_bus_message_read(reply->get(), "(uu)", &state, &reason) >= 0 &&
                    (state == nm::kDeviceStateFailed || state == nm::kDeviceStateDisconnected)) {
                    deviceReason = reason;
                }
            }
        }
    }
    int code = nm::failureCode(activeReason, deviceReason);
    if (passwordRefused_) {
        code = nm::kPasswordRefused;
    } else if (keptByProfile_ && (code == nm::kActiveReasonBase + static_cast<int>(nm::kActiveReasonNoSecrets) ||
                                  code == nm::kDeviceReasonBase + static_cast<int>(nm::kDeviceReasonNoSecrets))) {
        code = nm::kPasswordKeptByProfile;
    }
    // Like any failed dial that left something behind, it is the caller's to hang up.
    leftPath_ = stillListed ? activePath_ : std::string();
    return code;
}

int DialSession::onActivateReply(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<DialSession*>(userdata);
    if (sd_bus_message_is_method_error(m, nullptr) > 0) {
        const sd_bus_error* error = sd_bus_message_get_error(m);
        self->replyTimedOut_ = sd_bus_error_has_names(error, SD_BUS_ERROR_TIMEOUT, SD_BUS_ERROR_NO_REPLY) > 0;
        self->replyError_ = busErrorOf(-EIO, error).text;
        self->reply_ = Reply::Failed;
        return 0;
    }
    const char* path = nullptr;
    if (const int r = sd_bus_message_read_basic(m, SD_BUS_TYPE_OBJECT_PATH, &path); r < 0) {
        self->replyError_ = errnoText(-r);
        self->reply_ = Reply::Failed;
        return 0;
    }
    self->activePath_ = path;
    self->reply_ = Reply::Done;
    return 0;
}

int DialSession::onActiveStateChanged(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<DialSession*>(userdata);
    Seen seen;
    if (sd_bus_message_read(m, "uu", &seen.state, &seen.reason) >= 0 && sd_bus_message_get_path(m) != nullptr) {
        self->activeSeen_[sd_bus_message_get_path(m)] = seen;
    }
    return 0;
}

int DialSession::onDeviceStateChanged(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<DialSession*>(userdata);
    std::uint32_t newState = 0;
    std::uint32_t oldState = 0;
    std::uint32_t reason = 0;
    if (sd_bus_message_read(m, "uuu", &newState, &oldState, &reason) < 0 || sd_bus_message_get_path(m) == nullptr) {
        return 0;
    }
    const bool down = newState == nm::kDeviceStateFailed || newState == nm::kDeviceStateDisconnected ||
                      newState == nm::kDeviceStateDeactivating || newState == nm::kDeviceStateUnavailable;
    if (!down) {
        return 0;
    }
    // A device goes FAILED with the real reason and then DISCONNECTED with none: keep the first.
    auto [it, added] = self->deviceSeen_.try_emplace(sd_bus_message_get_path(m), Seen{newState, reason});
    if (!added && reason != nm::kDeviceReasonNone && reason != nm::kDeviceReasonUnknown) {
        it->second = Seen{newState, reason};
    }
    return 0;
}

int DialSession::onGetSecrets(sd_bus_message* m, void* userdata, sd_bus_error*) {
    return static_cast<DialSession*>(userdata)->answerSecrets(m);
}

int DialSession::onNothingToDo(sd_bus_message* m, void*, sd_bus_error*) {
    return sd_bus_reply_method_return(m, "");
}

int DialSession::answerSecrets(sd_bus_message* m) {
    const char* sender = sd_bus_message_get_sender(m);
    if (sender == nullptr || nmOwner_ != sender) {
        return sd_bus_reply_method_errorf(m, nm::kPermissionDeniedError, "Only NetworkManager may ask for secrets");
    }
    nm::ConnectionSettings connection;
    int r = readDictionaries(m, connection);
    const char* path = nullptr;
    const char* settingName = nullptr;
    char** hints = nullptr;
    std::uint32_t flags = 0;
    if (r < 0 || (r = sd_bus_message_read(m, "os", &path, &settingName)) < 0 ||
        (r = sd_bus_message_read_strv(m, &hints)) < 0) {
        return r;
    }
    // The hints name the keys NetworkManager wants; it only ever wants the password from us.
    for (char** hint = hints; hint != nullptr && *hint != nullptr; ++hint) {
        std::free(*hint);
    }
    std::free(hints);
    if ((r = sd_bus_message_read_basic(m, SD_BUS_TYPE_UINT32, &flags)) < 0) {
        return r;
    }

    const std::string_view setting = settingName;
    const auto decision = profilePath_ == path
                              ? nm::decideSecrets(connection, setting, flags, answered_, !password_.empty())
                              : nm::SecretsDecision::NotOurs;
    switch (decision) {
        case nm::SecretsDecision::Answer:
            break;
        case nm::SecretsDecision::KeptByProfile:
            keptByProfile_ = true;
            return sd_bus_reply_method_errorf(m, nm::kNoSecretsError, "The profile keeps its own password");
        case nm::SecretsDecision::Refused:
            passwordRefused_ = true;
            return sd_bus_reply_method_errorf(m, nm::kNoSecretsError, "The password given was refused");
        case nm::SecretsDecision::NotOurs:
            return sd_bus_reply_method_errorf(m, nm::kNoSecretsError, "No secrets for this connection");
    }

    sd_bus_message* rawReply = nullptr;
    if ((r = sd_bus_message_new_method_return(m, &rawReply)) < 0) {
        return r;
    }
    MessagePtr reply(rawReply);
    sd_bus_message* out = reply.get();
    const bool vpn = setting == nm::kVpnSetting;
    const std::string key(vpn ? nm::kVpnSecretsKey : nm::kPasswordKey);
    const std::string passwordKey(nm::kPasswordKey);
    if ((r = sd_bus_message_open_container(out, SD_BUS_TYPE_ARRAY, "{sa{sv}}")) < 0 ||
        (r = sd_bus_message_open_container(out, SD_BUS_TYPE_DICT_ENTRY, "sa{sv}")) < 0 ||
        (r = sd_bus_message_append_basic(out, SD_BUS_TYPE_STRING, settingName)) < 0 ||
        (r = sd_bus_message_open_container(out, SD_BUS_TYPE_ARRAY, "{sv}")) < 0 ||
        (r = sd_bus_message_open_container(out, SD_BUS_TYPE_DICT_ENTRY, "sv")) < 0 ||
        (r = sd_bus_message_append_basic(out, SD_BUS_TYPE_STRING, key.c_str())) < 0) {
        return r;
    }
    if (vpn) {
        // A VPN's secrets are a map of texts; its plugin reads the password under "password".
        r = sd_bus_message_append(out, "v", "a{ss}", 1, passwordKey.c_str(), password_.c_str());
    } else {
        r = sd_bus_message_append(out, "v", "s", password_.c_str());
    }
    if (r < 0 || (r = sd_bus_message_close_container(out)) < 0 || (r = sd_bus_message_close_container(out)) < 0 ||
        (r = sd_bus_message_close_container(out)) < 0 || (r = sd_bus_message_close_container(out)) < 0) {
        return r;
    }
    if ((r = sd_bus_send(nullptr, out, nullptr)) < 0) {
        return r;
    }
    answered_ = true;
    return 1;
}

}  // namespace

NmDialer::NmDialer(NmDialerOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

NmDialer::~NmDialer() = default;

Result<std::vector<std::string>> NmDialer::entries() {
    return impl_->withBus([](sd_bus* bus) -> Result<std::vector<std::string>> {
        auto paths = nm::profilePaths(bus);
        if (!paths) {
            return paths.error();
        }
        std::vector<std::string> names;
        for (const auto& path : *paths) {
            auto settings = nm::profileSettings(bus, path);
            if (!settings) {
                return settings.error();
            }
            if (*settings) {
                if (std::string id = nm::profileId(**settings); !id.empty()) {
                    names.push_back(std::move(id));
                }
            }
        }
        return names;
    });
}

Result<std::vector<ActiveConnection>> NmDialer::activeConnections() {
    struct Listed {
        std::string path;
        ActiveConnection info;
        bool activated = false;
    };
    auto listed = impl_->withBus([&](sd_bus* bus) -> Result<std::vector<Listed>> {
        auto paths = nm::getPaths(bus, nm::kNmPath, nm::kNmInterface, "ActiveConnections");
        if (!paths) {
            return paths.error();
        }
        if (!*paths) {
            return Error{"NetworkManager has no list of active connections", ENOENT};
        }
        impl_->retireMissing(**paths);
        std::vector<Listed> list;
        for (const auto& path : **paths) {
            BusError error;
            MessagePtr reply;
            int r = nm::callMethod(bus, path, "org.freedesktop.DBus.Properties", "GetAll", error, reply,
                                   [](sd_bus_message* m) {
                                       return sd_bus_message_append_basic(m, SD_BUS_TYPE_STRING, nm::kActiveInterface);
                                   });
            if (r < 0) {
                if (isGone(error)) {
                    continue;  // ended between the list and now
                }
                return busErrorOf(r, error.get());
            }
            nm::Dictionary properties;
            if ((r = readDictionary(reply.get(), properties)) < 0) {
                return busErrorOf(r, nullptr);
            }
            Listed item;
            item.path = path;
            item.info.handle = impl_->handleFor(path);
            if (const auto* id = nm::stringOf(properties, "Id")) {
                item.info.entryName = *id;
            }
            if (const auto* type = nm::stringOf(properties, "Type")) {
                item.info.deviceType = *type;
            }
            item.activated = nm::numberOf(properties, "State") == nm::kActiveStateActivated;
            auto known = impl_->find(item.info.handle);
            if (known && !known->interface.empty()) {
                item.info.deviceName = known->interface;
            } else if (auto devices = properties.find("Devices"); devices != properties.end()) {
                const auto* list = std::get_if<std::vector<std::string>>(&devices->second);
                if (list != nullptr && !list->empty()) {
                    auto interface = nm::deviceInterface(bus, list->front());
                    if (interface && !interface->empty()) {
                        item.info.deviceName = *interface;
                        impl_->noteInterface(item.info.handle, *interface);
                    }
                }
            }
            list.push_back(std::move(item));
        }
        return list;
    });
    if (!listed) {
        return listed.error();
    }
    std::vector<ActiveConnection> connections;
    for (auto& item : *listed) {
        if (item.activated) {
            impl_->noteActivated(item.info.handle);
        }
        connections.push_back(std::move(item.info));
    }
    return connections;
}

ConnStatus NmDialer::status(ConnHandle handle) {
    const auto known = impl_->find(handle);
    if (!known) {
        return ConnStatus::InvalidHandle;
    }
    bool reached = false;
    auto state = impl_->withBus([&](sd_bus* bus) -> Result<ConnStatus> {
        reached = true;
        BusError error;
        sd_bus_message* raw = nullptr;
        int r = sd_bus_get_property(bus, nm::kNmName, nm::kNmPath, nm::kNmInterface, "ActiveConnections", error.get(),
                                    &raw, "ao");
        MessagePtr reply(raw);
        if (r < 0) {
            if (isNoService(error)) {
                return ConnStatus::InvalidHandle;  // NetworkManager is gone, and its connections with it
            }
            return busErrorOf(r, error.get());
        }
        char** list = nullptr;
        if ((r = sd_bus_message_read_strv(reply.get(), &list)) < 0) {
            return busErrorOf(r, nullptr);
        }
        bool listed = false;
        for (char** item = list; item != nullptr && *item != nullptr; ++item) {
            listed = listed || known->path == *item;
            std::free(*item);
        }
        std::free(list);
        if (!listed) {
            return ConnStatus::InvalidHandle;
        }
        auto number = nm::getNumber(bus, known->path, nm::kActiveInterface, "State");
        if (!number) {
            return number.error();
        }
        if (!*number) {
            return ConnStatus::InvalidHandle;
        }
        return **number == nm::kActiveStateActivated ? ConnStatus::Connected : ConnStatus::NotConnected;
    });
    if (!state) {
        // No system bus at all: nothing of NetworkManager's is left. A call that failed otherwise
        // (timed out) cannot tell whether the link is up, so it is not taken for up.
        if (!reached) {
            impl_->retire(handle);
            return ConnStatus::InvalidHandle;
        }
        return ConnStatus::NotConnected;
    }
    if (*state == ConnStatus::InvalidHandle) {
        impl_->retire(handle);
    } else if (*state == ConnStatus::Connected) {
        impl_->noteActivated(handle);
    }
    return *state;
}

int NmDialer::dial(const std::string& entry, const std::string& /*user: see the class comment*/,
                   const std::string& password, ConnHandle& handle, std::stop_token stop) {
    std::lock_guard lock(impl_->dialMutex);
    const DialOutcome outcome = DialSession(impl_->options, password).run(entry, std::move(stop));
    handle = outcome.activePath.empty() ? 0 : impl_->handleFor(outcome.activePath);
    if (outcome.code == 0) {
        impl_->noteActivated(handle);
    } else if (outcome.detail) {
        impl_->fail(outcome.code, *outcome.detail);
    }
    return outcome.code;
}

Result<void> NmDialer::hangUp(ConnHandle handle) {
    const auto known = impl_->find(handle);
    if (!known) {
        return Error{"No such connection", EBADF};
    }
    return impl_->withBus([&](sd_bus* bus) -> Result<void> {
        BusError error;
        MessagePtr reply;
        const int r = nm::callMethod(
            bus, nm::kNmPath, nm::kNmInterface, "DeactivateConnection", error, reply, [&](sd_bus_message* m) {
                return sd_bus_message_append_basic(m, SD_BUS_TYPE_OBJECT_PATH, known->path.c_str());
            });
        // Already down or gone: the hang-up has nothing left to do.
        if (r < 0 && !error.is(nm::kConnectionNotActiveError) && !isGone(error)) {
            return busErrorOf(r, error.get());
        }
        return {};
    });
}

std::string NmDialer::errorText(int code) {
    std::string text = nm::errorTextOf(code, impl_->options.dialTimeout);
    std::lock_guard lock(impl_->detailMutex);
    if (auto it = impl_->details.find(code); it != impl_->details.end() && !it->second.empty() && !text.empty()) {
        text += ": " + it->second;
    }
    return text;
}

Result<Projection> NmDialer::projection(ConnHandle handle) {
    const auto known = impl_->find(handle);
    if (!known) {
        return Error{"No such connection", EBADF};
    }
    return impl_->withBus([&](sd_bus* bus) -> Result<Projection> {
        auto config = nm::getString(bus, known->path, nm::kActiveInterface, "Ip4Config", SD_BUS_TYPE_OBJECT_PATH);
        if (!config) {
            return config.error();
        }
        if (!*config) {
            return Error{"No such connection", EBADF};
        }
        if (**config == nm::kNoObject) {
            return Error{"The connection has no IPv4 configuration", ENODATA};
        }
        Error error;
        auto reply = nm::getProperty(bus, **config, nm::kIp4ConfigInterface, "AddressData", "aa{sv}", error);
        if (!reply) {
            return error.text.empty() ? Error{"The connection has no IPv4 configuration", ENODATA} : error;
        }
        int r = sd_bus_message_enter_container(reply->get(), SD_BUS_TYPE_ARRAY, "a{sv}");
        nm::Dictionary first;
        if (r < 0 || (r = readDictionary(reply->get(), first)) < 0) {
            return busErrorOf(r, nullptr);
        }
        Projection p;
        if (const auto* address = nm::stringOf(first, "address")) {
            p.localAddress = *address;
        }
        if (p.localAddress.empty()) {
            return Error{"The connection has no IPv4 address", ENODATA};
        }
        // A point-to-point link names its peer on the address; otherwise the gateway serves.
        if (const auto* peer = nm::stringOf(first, "peer"); peer != nullptr && !peer->empty()) {
            p.serverAddress = *peer;
        } else if (auto gateway = nm::getString(bus, **config, nm::kIp4ConfigInterface, "Gateway");
                   gateway && *gateway) {
            p.serverAddress = **gateway;
        }
        return p;
    });
}

Result<LinkStatistics> NmDialer::statistics(ConnHandle handle) {
    auto interface = impl_->interfaceOf(handle);
    if (!interface) {
        return interface.error();
    }
    auto now = readInterfaceStatistics(impl_->options.sysClassNet, *interface);
    if (!now) {
        return now.error();
    }
    auto known = impl_->find(handle);
    if (!known) {
        return Error{"No such connection", EBADF};
    }
    if (!known->activatedAtMs && status(handle) == ConnStatus::Connected) {
        known = impl_->find(handle);
    }
    LinkStatistics result = known && known->baseline ? minusBaseline(*now, *known->baseline) : *now;
    if (known && known->activatedAtMs) {
        result.connectDurationMs =
            static_cast<std::uint64_t>(std::max<std::int64_t>(0, impl_->nowMs() - *known->activatedAtMs));
    }
    return result;
}

Result<void> NmDialer::clearStatistics(ConnHandle handle) {
    auto interface = impl_->interfaceOf(handle);
    if (!interface) {
        return interface.error();
    }
    auto now = readInterfaceStatistics(impl_->options.sysClassNet, *interface);
    if (!now) {
        return now.error();
    }
    std::lock_guard lock(impl_->tableMutex);
    auto it = impl_->tracked.find(handle);
    if (it == impl_->tracked.end()) {
        return Error{"No such connection", EBADF};
    }
    it->second.baseline = *now;
    return {};
}

}  // namespace quibnet
