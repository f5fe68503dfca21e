/*
 * Dials one saved NetworkManager profile and reports how that ended. start opens a bus connection,
 * finds the profile, subscribes to state signals, registers a secret agent if there is a password,
 * and sends the activation without waiting for its reply; wait then drives the bus until there is
 * an outcome. The sd-bus callbacks only record what arrived in members such as reply_, activeSeen_
 * and deviceSeen_, and wait and failed draw the conclusions. The order in start matters, since
 * signals and secret requests may come as soon as the activation is sent.
 */
#include "platform/linux/NmDialSession.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <string_view>
#include <utility>

#include <poll.h>
#include <string.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "platform/linux/NmBus.h"
#include "platform/linux/NmRules.h"
#include "platform/linux/UniqueFd.h"

namespace quibnet {
namespace {

using SteadyClock = std::chrono::steady_clock;
using MessagePtr = sdbus::Message;
using sdbus::BusError;
using sdbus::busErrorOf;
using sdbus::drain;
using sdbus::readDictionaries;

}  // namespace

// The table is shared by all sessions; the session itself arrives as userdata, given when the
// object is registered. The argument signature of GetSecrets has to match the order in which
// answerSecrets reads the message.
const sd_bus_vtable NmDialSession::kAgentVtable[] = {
    SD_BUS_VTABLE_START(0),
    // Unprivileged as far as sd-bus goes: onGetSecrets itself answers NetworkManager alone.
    SD_BUS_METHOD("GetSecrets", "a{sa{sv}}osasu", "a{sa{sv}}", NmDialSession::onGetSecrets, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("CancelGetSecrets", "os", "", NmDialSession::onNothingToDo, SD_BUS_VTABLE_UNPRIVILEGED),
    // Nothing is ever stored, so there is nothing to save or delete.
    SD_BUS_METHOD("SaveSecrets", "a{sa{sv}}o", "", NmDialSession::onNothingToDo, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("DeleteSecrets", "a{sa{sv}}o", "", NmDialSession::onNothingToDo, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END};

// The agent is unregistered while bus_ still exists, since members are destroyed only after this
// body. explicit_bzero is used because a plain memset on memory about to be released may be
// optimised away.
NmDialSession::~NmDialSession() {
    unregisterAgent();
    explicit_bzero(password_.data(), password_.size());
}

NmDialOutcome NmDialSession::run(const std::string& entry, std::stop_token stop) {
    if (stop.stop_requested()) {
        return NmDialOutcome{nm::kDialStopped, {}, std::nullopt};
    }
    int code = start(entry);
    // A zero from start means the activation was sent, a zero from wait means connected. Stop
    // requests are not looked at inside start; wait picks them up.
    if (code == 0) {
        code = wait(stop);
    }
    return NmDialOutcome{code, leftPath_, detail_};
}

int NmDialSession::fail(int code, const std::string& detail) {
    detail_ = detail;
    return code;
}

int NmDialSession::start(const std::string& entry) {
    auto opened = nm::openSystemBus(options_.callTimeout);
    if (!opened) {
        return fail(nm::kBusUnavailable, opened.error().text);
    }
    bus_ = std::move(opened.value());

    BusError error;
    sd_bus_message* rawReply = nullptr;
    // The unique name behind NetworkManager's well-known name is needed twice: as the sender in
    // the signal matches and to check who asks for secrets. If nobody owns the name, the dial ends
    // here.
    int r = sd_bus_call_method(bus_.get(), sdbus::kBusName, sdbus::kBusPath, sdbus::kBusInterface, "GetNameOwner",
                               error.get(), &rawReply, "s", nm::kNmName);
    MessagePtr ownerReply(rawReply);
    const char* owner = nullptr;
    if (r < 0 || (r = sd_bus_message_read_basic(ownerReply.get(), SD_BUS_TYPE_STRING, &owner)) < 0) {
        return fail(nm::kBusUnavailable, busErrorOf(r, error.get()).text);
    }
    // owner points into ownerReply, so it is copied into the session, which needs it after start
    // has returned.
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
    // No object path is given, because the active connection's path is known only from the
    // activation's reply. Signals of all active connections are therefore taken and sorted by path
    // in activeSeen_.
    if ((r = sd_bus_match_signal(bus_.get(), &slot, nmOwner_.c_str(), nullptr, nm::kActiveInterface, "StateChanged",
                                 onActiveStateChanged, this)) < 0) {
        return fail(nm::kBusUnavailable, busErrorOf(r, nullptr).text);
    }
    // The member now owns the slot, which keeps the match alive; releasing it would end the
    // subscription. That also frees the local variable for the next call.
    activeMatch_.reset(slot);
    if ((r = sd_bus_match_signal(bus_.get(), &slot, nmOwner_.c_str(), nullptr, nm::kDeviceInterface, "StateChanged",
                                 onDeviceStateChanged, this)) < 0) {
        return fail(nm::kBusUnavailable, busErrorOf(r, nullptr).text);
    }
    deviceMatch_.reset(slot);

    // The agent has to be registered before the activation, or NetworkManager could look for
    // secrets and find no agent.
    if (!password_.empty()) {
        registerAgent();
    }

    // "/" for the device and the specific object: NetworkManager picks the profile's device.
    if ((r = sd_bus_call_method_async(bus_.get(), &slot, nm::kNmName, nm::kNmPath, nm::kNmInterface,
                                      "ActivateConnection", onActivateReply, this, "ooo", profilePath_.c_str(),
                                      nm::kNoObject, nm::kNoObject)) < 0) {
        return fail(nm::kBusUnavailable, busErrorOf(r, nullptr).text);
    }
    // The reply reaches onActivateReply while wait drains the bus. Releasing this slot earlier
    // would cancel the pending call's callback.
    activateCall_.reset(slot);
    return 0;
}

void NmDialSession::registerAgent() {
    sd_bus_slot* slot = nullptr;
    // The object is exported before Register is called, so that it can answer as soon as
    // NetworkManager knows of it. A failure here only leaves the session without an agent.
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

void NmDialSession::unregisterAgent() {
    // On a closed connection there is nobody to tell, so the call is skipped.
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

// Each pass handles what has arrived, judges the outcome, checks for a stop and the deadline, and
// only then sleeps in poll. Signals normally decide; a periodic read of the State property backs
// them up.
int NmDialSession::wait(const std::stop_token& stop) {
    const int stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopFd < 0) {
        return fail(nm::kBusUnavailable, errnoText(errno));
    }
    // The guard is declared before the callback and so destroyed after it. The destructor of
    // stop_callback waits for a callback running on another thread, so the write cannot hit a
    // closed descriptor.
    UniqueFd stopGuard(stopFd);
    // The write only wakes poll; the decision rests on stop_requested. If the stop came during
    // start, the callback runs right here and the first poll returns at once.
    std::stop_callback wake(stop, [stopFd] {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(stopFd, &one, sizeof one);
    });

    // The dial timeout counts from here, so the time spent in start is not part of it.
    const auto deadline = SteadyClock::now() + options_.dialTimeout;
    // The earliest possible time makes the first state read due as soon as the activation's reply
    // is in.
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
            // Signals are stored by path even before the reply names ours, so a state change that
            // overtook the reply is still found here.
            if (auto seen = activeSeen_.find(activePath_); seen != activeSeen_.end()) {
                if (seen->second.state == nm::kActiveStateActivated) {
                    return succeeded();
                }
                if (seen->second.state == nm::kActiveStateDeactivating ||
                    seen->second.state == nm::kActiveStateDeactivated) {
                    return failed(true);
                }
            }
            // The extra period for the closing signal is over. With a period of 500 ms and an end
            // read at 10.0 s, this gives up at 10.5 s. An object that was gone leaves no path to
            // hang up, hence the negation.
            if (endReadAt && SteadyClock::now() >= *endReadAt + options_.statePollPeriod) {
                return failed(!goneRead);
            }
            // Once an end has been read, no further reads are made; only the signal or the end of
            // the extra period can settle it.
            if (!endReadAt && SteadyClock::now() >= nextRead) {
                nextRead = SteadyClock::now() + options_.statePollPeriod;
                // The device list may still be empty early in an activation, so it is asked for
                // again at each read until it has entries. failed needs it to find the device's
                // reason.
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
        // This comes after the outcome checks, so a connection seen as activated in the same pass
        // counts as success even if a stop was requested.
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
            // Sleep until the nearest event that needs attention: with the deadline 30 s away and
            // the next read 1 s away, 1 s. Before the reply there is no path to read, so the
            // deadline alone counts.
            until = std::min(until, endReadAt ? *endReadAt + options_.statePollPeriod : nextRead);
        }
        // Rounded up, because 0.4 ms cut to 0 would make the loop spin until the moment arrives.
        auto waitMs = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
        std::uint64_t busTimeoutUs = 0;
        // sd-bus gives an absolute CLOCK_MONOTONIC time in microseconds, with UINT64_MAX for no
        // timeout. It has to be honoured, or the timeout of the pending activation call would be
        // noticed late.
        if (sd_bus_get_timeout(bus_.get(), &busTimeoutUs) >= 0 && busTimeoutUs != UINT64_MAX) {
            timespec ts{};
            ::clock_gettime(CLOCK_MONOTONIC, &ts);
            const auto nowUs =
                static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000 + static_cast<std::uint64_t>(ts.tv_nsec) / 1000;
            // Also rounded up: 1500 µs left gives (1500 + 999) / 1000 = 2 ms. A time already past
            // gives 0, which avoids an unsigned underflow.
            const auto busMs =
                busTimeoutUs > nowUs ? static_cast<std::int64_t>((busTimeoutUs - nowUs + 999) / 1000) : 0;
            waitMs = std::min<std::int64_t>(waitMs, busMs);
        }
        // sd-bus says which events it waits for, which can include writing when messages are still
        // queued.
        const int events = sd_bus_get_events(bus_.get());
        if (events < 0) {
            return fail(nm::kBusUnavailable, "The connection to the system bus was lost");
        }
        std::array<pollfd, 2> fds{pollfd{sd_bus_get_fd(bus_.get()), static_cast<short>(events), 0},
                                  pollfd{stopFd, POLLIN, 0}};
        // A negative timeout would make poll wait without limit, so an overdue time becomes 0. A
        // signal interrupting the call just starts another pass.
        if (::poll(fds.data(), fds.size(), static_cast<int>(std::max<std::int64_t>(waitMs, 0))) < 0 && errno != EINTR) {
            return fail(nm::kBusUnavailable, errnoText(errno));
        }
    }
}

int NmDialSession::succeeded() {
    leftPath_ = activePath_;
    return 0;
}

// Collects the connection's reason and the device's reason, lets failureCode weigh them, then lets
// what the agent saw override the result. stillListed tells whether the active connection still
// exists for the caller to hang up.
int NmDialSession::failed(bool stillListed) {
    std::optional<std::uint32_t> activeReason;
    if (auto seen = activeSeen_.find(activePath_); seen != activeSeen_.end()) {
        activeReason = seen->second.reason;
    }
    std::optional<std::uint32_t> deviceReason;
    for (const auto& device : devices_) {
        if (auto seen = deviceSeen_.find(device); seen != deviceSeen_.end()) {
            // With several devices, the last one that has a recorded reason wins.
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
                // The state is checked too, because a device that is not down may still carry a
                // reason that has nothing to do with this failure. A failed read leaves
                // deviceReason as it was.
                if (sd_bus_message_read(reply->get(), "(uu)", &state, &reason) >= 0 &&
                    (state == nm::kDeviceStateFailed || state == nm::kDeviceStateDisconnected)) {
                    deviceReason = reason;
                }
            }
        }
    }
    int code = nm::failureCode(activeReason, deviceReason);
    // The agent knows more than NetworkManager's reason, which may only say that secrets were
    // missing. A refused password always takes precedence, while keptByProfile_ counts only with a
    // no-secrets code, so an unrelated later failure keeps its own code.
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

// Records the answer to ActivateConnection for wait. A timeout is noted apart from other errors,
// because wait reports it as a bus problem and not as a refusal.
int NmDialSession::onActivateReply(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<NmDialSession*>(userdata);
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
    // The path belongs to the message, so it is copied before reply_ tells wait that it can be
    // used.
    self->activePath_ = path;
    self->reply_ = Reply::Done;
    return 0;
}

int NmDialSession::onActiveStateChanged(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<NmDialSession*>(userdata);
    Seen seen;
    if (sd_bus_message_read(m, "uu", &seen.state, &seen.reason) >= 0 && sd_bus_message_get_path(m) != nullptr) {
        // The newest state replaces the one before it for the same path; a signal that cannot be
        // read changes nothing.
        self->activeSeen_[sd_bus_message_get_path(m)] = seen;
    }
    return 0;
}

int NmDialSession::onDeviceStateChanged(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<NmDialSession*>(userdata);
    std::uint32_t newState = 0;
    std::uint32_t oldState = 0;
    std::uint32_t reason = 0;
    if (sd_bus_message_read(m, "uuu", &newState, &oldState, &reason) < 0 || sd_bus_message_get_path(m) == nullptr) {
        return 0;
    }
    // Only the ways down are recorded; the steps of a normal activation carry no failure reason.
    const bool down = newState == nm::kDeviceStateFailed || newState == nm::kDeviceStateDisconnected ||
                      newState == nm::kDeviceStateDeactivating || newState == nm::kDeviceStateUnavailable;
    if (!down) {
        return 0;
    }
    // A device goes FAILED with the real reason and then DISCONNECTED with none: keep the first.
    auto [it, added] = self->deviceSeen_.try_emplace(sd_bus_message_get_path(m), Seen{newState, reason});
    // A stored reason gives way only to another telling one. If the first signal says unknown and
    // the next names a real reason, the real one is kept; the reverse order changes nothing.
    if (!added && reason != nm::kDeviceReasonNone && reason != nm::kDeviceReasonUnknown) {
        it->second = Seen{newState, reason};
    }
    return 0;
}

int NmDialSession::onGetSecrets(sd_bus_message* m, void* userdata, sd_bus_error*) {
    return static_cast<NmDialSession*>(userdata)->answerSecrets(m);
}

// An empty reply still has to be sent so that the caller does not wait for one. CancelGetSecrets
// has nothing to cancel, as answerSecrets replies before it returns.
int NmDialSession::onNothingToDo(sd_bus_message* m, void*, sd_bus_error*) {
    return sd_bus_reply_method_return(m, "");
}

// Answers one GetSecrets call, either with the password or with an error reply. A negative return
// makes sd-bus send the matching error itself.
int NmDialSession::answerSecrets(sd_bus_message* m) {
    const char* sender = sd_bus_message_get_sender(m);
    // The bus daemon fills in the sender as a unique name, so it is compared with nmOwner_ and not
    // with the well-known name.
    if (sender == nullptr || nmOwner_ != sender) {
        return sd_bus_reply_method_errorf(m, nm::kPermissionDeniedError, "Only NetworkManager may ask for secrets");
    }
    nm::ConnectionSettings connection;
    int r = readDictionaries(m, connection);
    const char* path = nullptr;
    const char* settingName = nullptr;
    // The hints name the keys NetworkManager wants; it only ever wants the password from us.
    std::vector<std::string> hints;
    std::uint32_t flags = 0;
    // D-Bus arguments can only be read in order: the settings, then path and setting name, then
    // the hints, then the flags. The chain stops at the first failure and leaves its code in r.
    if (r < 0 || (r = sd_bus_message_read(m, "os", &path, &settingName)) < 0 ||
        (r = sdbus::readStrings(m, hints)) < 0 || (r = sd_bus_message_read_basic(m, SD_BUS_TYPE_UINT32, &flags)) < 0) {
        return r;
    }

    const std::string_view setting = settingName;
    // NetworkManager may ask a registered agent about other profiles as well, so the path is
    // compared before the password is considered.
    const auto decision = profilePath_ == path
                              ? nm::decideSecrets(connection, setting, flags, answered_, !password_.empty())
                              : nm::SecretsDecision::NotOurs;
    switch (decision) {
        case nm::SecretsDecision::Answer:
            break;
        case nm::SecretsDecision::KeptByProfile:
            // The reply to NetworkManager is the same kind of error for each refusal; this flag
            // lets failed tell the caller the actual cause.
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
    // The reply mirrors the settings layout: a map with one entry, the setting's name, whose value
    // is a map with one entry, the key. Two arrays and two dictionary entries are opened, and they
    // stay open until the value has been added.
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
    // Four closes for the four containers opened above; the variant needs none, since
    // sd_bus_message_append opens and closes it itself.
    if (r < 0 || (r = sd_bus_message_close_container(out)) < 0 || (r = sd_bus_message_close_container(out)) < 0 ||
        (r = sd_bus_message_close_container(out)) < 0 || (r = sd_bus_message_close_container(out)) < 0) {
        return r;
    }
    if ((r = sd_bus_send(nullptr, out, nullptr)) < 0) {
        return r;
    }
    // Set only once the reply was handed to sd-bus, so a reply that failed does not count as an
    // answer when decideSecrets judges the next request.
    answered_ = true;
    // A positive result tells sd-bus that the call has been dealt with.
    return 1;
}

}  // namespace quibnet
