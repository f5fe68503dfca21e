/*
 * Implements the NetworkManager backend as short D-Bus calls over one shared connection, plus a
 * table that ties each active-connection object path to a numeric handle. A query turns its handle
 * into a path under the table lock, lets the lock go, and then runs its call through withBus,
 * which opens or reopens the connection when needed. Listing and status checks also keep the table
 * current: they retire handles whose connections are gone and stamp the first moment a link is
 * seen activated, on which the connected time in the statistics rests. Dialling bypasses the
 * shared connection and leaves its result in the same table.
 */
#include "platform/linux/NmDialer.h"

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <utility>

#include <systemd/sd-bus.h>

#include "platform/linux/InterfaceStatistics.h"
#include "platform/linux/NmBus.h"
#include "platform/linux/NmDialSession.h"
#include "platform/linux/SdBus.h"

namespace quibnet {
namespace {

using SteadyClock = std::chrono::steady_clock;
using BusPtr = sdbus::Bus;
using MessagePtr = sdbus::Message;
using sdbus::BusError;
using sdbus::busErrorOf;
using sdbus::drain;
using sdbus::isGone;
using sdbus::isNoService;
using sdbus::readDictionary;

// The default tick behind nowMs, in the same unit as options.monotonicMs so that either can feed
// activatedAtMs.
std::int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now().time_since_epoch()).count();
}

}  // namespace

// ---- the backend ----

struct NmDialer::Impl {
    explicit Impl(NmDialerOptions o) : options(std::move(o)) {}

    // What is remembered per handle. It is filled in piecemeal: the path at creation, the rest by
    // whichever call first learns it.
    struct Tracked {
        std::string path;
        std::optional<std::int64_t> activatedAtMs;
        std::string interface;  // empty until found
        // Counters as they stood at the last clearStatistics; while unset, statistics returns the
        // raw counters.
        std::optional<LinkStatistics> baseline;
    };

    NmDialerOptions options;

    // The connection for every call but a dial's; made again when it was lost.
    std::mutex busMutex;
    BusPtr bus;

    // Lock order: busMutex before tableMutex, never the other way.
    std::mutex tableMutex;
    // Mirror of tracked, keyed by path. Both maps must be changed together under tableMutex, or a
    // path would lead to a handle that find no longer knows.
    std::map<std::string, ConnHandle, std::less<>> handleByPath;
    std::map<ConnHandle, Tracked> tracked;
    // Starts at 1 because dial reports 0 for "no connection left behind".
    ConnHandle nextHandle = 1;

    // The bus's own words for the last failure of the codes that carry them.
    std::mutex detailMutex;
    // Keyed by dial code; a later failure with the same code overwrites the text.
    std::map<int, std::string> details;

    // One dial at a time: NetworkManager takes one agent per identifier and user.
    std::mutex dialMutex;

    std::int64_t nowMs() const { return options.monotonicMs ? options.monotonicMs() : steadyMs(); }

    // Runs f on the shared connection and returns what f returns, whose type must be constructible
    // from the error of a failed open. busMutex is held throughout and is not recursive, so f must
    // not reach withBus again, for example through status or interfaceOf(handle).
    template <class F>
    auto withBus(F&& f) -> decltype(f(static_cast<sd_bus*>(nullptr))) {
        std::lock_guard lock(busMutex);
        // A null pointer covers both the first call and a connection dropped below after an
        // earlier call.
        if (!bus || sd_bus_is_open(bus.get()) <= 0) {
            auto opened = nm::openSystemBus(options.callTimeout);
            if (!opened) {
                return opened.error();
            }
            bus = std::move(opened.value());
        }
        // The result is held by value before the connection is examined, so losing the bus
        // afterwards does not discard an answer already received; the next call opens a new
        // connection.
        auto result = f(bus.get());
        // Nothing is expected unasked on this connection but the bus's own NameAcquired.
        if (drain(bus.get()) < 0 || sd_bus_is_open(bus.get()) <= 0) {
            bus.reset();
        }
        return result;
    }

    // Returns the handle already given to this path or allots the next number. Lookup and
    // insertion share one lock, so two threads asking for the same path cannot get two handles.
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

    // Hands out a copy, so callers can make slow bus calls without holding tableMutex. The copy
    // does not see later changes: after noteActivated or noteInterface it has to be fetched again.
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
            // The path is read from the entry, so this erase has to come before the entry itself
            // goes.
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
                // erase yields the following iterator; advancing the erased one would be
                // undefined.
                it = tracked.erase(it);
            } else {
                ++it;
            }
        }
    }

    // Keeps the first sighting: later calls find activatedAtMs set and leave it, so repeated
    // status polls do not restart the connected time. The clock, possibly a caller's function, is
    // read before the lock is taken.
    void noteActivated(ConnHandle handle) {
        const std::int64_t now = nowMs();
        std::lock_guard lock(tableMutex);
        if (auto it = tracked.find(handle); it != tracked.end() && !it->second.activatedAtMs) {
            it->second.activatedAtMs = now;
        }
    }

    // Does nothing if the handle was retired while the interface was being looked up on the bus.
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
            // No devices is not an error: an empty name tells the caller that the interface is not
            // known yet.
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
        // Inside withBus the overload taking the bus is used; the one taking a handle would lock
        // busMutex a second time.
        auto interface = withBus([&](sd_bus* b) { return interfaceOf(b, known->path); });
        // An empty name is not stored, so the next call asks again once the device may have its
        // interface.
        if (interface && !interface->empty()) {
            noteInterface(handle, *interface);
        }
        return interface;
    }

    // The counters of the handle's interface as they stand, before any baseline.
    Result<LinkStatistics> countersOf(ConnHandle handle) {
        auto interface = interfaceOf(handle);
        if (!interface) {
            return interface.error();
        }
        return readInterfaceStatistics(options.sysClassNet, *interface);
    }
};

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
            // A profile without settings or without an id is left out, while a failed call ends
            // the whole listing with its error.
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
    // Carries the activated flag out of the bus call beside the public data, which has no field
    // used for it here.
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
        // Retiring comes before handles are given out, so a listed path keeps its handle and a
        // vanished one loses it. It takes tableMutex while busMutex is held, which is the
        // permitted order.
        impl_->retireMissing(**paths);
        std::vector<Listed> list;
        for (const auto& path : **paths) {
            BusError error;
            MessagePtr reply;
            // One GetAll per connection fetches id, type, state and devices together, so they come
            // from a single reply.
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
            // Also creates the table entry on first sight, which the find and noteInterface below
            // rely on.
            item.info.handle = impl_->handleFor(path);
            if (const auto* id = nm::stringOf(properties, "Id")) {
                item.info.entryName = *id;
            }
            if (const auto* type = nm::stringOf(properties, "Type")) {
                item.info.deviceType = *type;
            }
            // A missing State compares unequal to the activated value, so such a connection counts
            // as not activated.
            item.activated = nm::numberOf(properties, "State") == nm::kActiveStateActivated;
            auto known = impl_->find(item.info.handle);
            // A known interface saves the device calls. Otherwise the first device is asked, and a
            // failure there just leaves deviceName empty instead of failing the list.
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
    // Set once f runs, which tells a bus that could not be opened from a call that failed on an
    // open one.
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
        std::vector<std::string> listed;
        if ((r = sdbus::readStrings(reply.get(), listed)) < 0) {
            return busErrorOf(r, nullptr);
        }
        // The manager's list is checked before the state is read: a path that is no longer listed
        // makes the handle invalid.
        if (std::find(listed.begin(), listed.end(), known->path) == listed.end()) {
            return ConnStatus::InvalidHandle;
        }
        auto number = nm::getNumber(bus, known->path, nm::kActiveInterface, "State");
        if (!number) {
            return number.error();
        }
        // No value for State is taken as the connection having gone after the list was read.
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
        // The handle stays in the table here, so a later call can still find the link connected.
        return ConnStatus::NotConnected;
    }
    // An invalid handle is dropped at once, so if the path turns up again handleFor gives it a new
    // number.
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
    // The session is a temporary that is destroyed at the end of this statement, so its agent and
    // bus connection are gone before the outcome is recorded, while dialMutex still keeps the next
    // dial out.
    const NmDialOutcome outcome = NmDialSession(impl_->options, password).run(entry, std::move(stop));
    // The handle depends on activePath and not on the code: a failed dial that leaves an active
    // connection still returns a handle, which the caller can hang up.
    handle = outcome.activePath.empty() ? 0 : impl_->handleFor(outcome.activePath);
    if (outcome.code == 0) {
        impl_->noteActivated(handle);
    } else if (outcome.detail) {
        impl_->fail(outcome.code, *outcome.detail);
    }
    return outcome.code;
}

// Asks for the deactivation and leaves the handle in the table; it is retired once status or
// activeConnections finds the path unlisted.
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
    // Details are appended to a known text only. A code without a text yields an empty string even
    // if details were stored for it.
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
        // An absent property is reported like an unknown handle, whereas the "no object" path
        // below means the connection exists but has no IPv4 configuration.
        if (!*config) {
            return Error{"No such connection", EBADF};
        }
        if (**config == nm::kNoObject) {
            return Error{"The connection has no IPv4 configuration", ENODATA};
        }
        Error error;
        auto reply = nm::getProperty(bus, **config, nm::kIp4ConfigInterface, "AddressData", "aa{sv}", error);
        if (!reply) {
            // getProperty can come back without a reply and without an error text; that case is
            // reported as missing configuration.
            return error.text.empty() ? Error{"The connection has no IPv4 configuration", ENODATA} : error;
        }
        int r = sd_bus_message_enter_container(reply->get(), SD_BUS_TYPE_ARRAY, "a{sv}");
        // One dictionary is read, so with several addresses the first one is the projection.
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
    // Read first because it may look up and store the interface; the entry is fetched afterwards,
    // since the handle can be retired in between.
    auto now = impl_->countersOf(handle);
    if (!now) {
        return now.error();
    }
    auto known = impl_->find(handle);
    if (!known) {
        return Error{"No such connection", EBADF};
    }
    // Called for its side effect: status stamps activatedAtMs when the link is up. As known is a
    // copy, it is fetched again to see the stamp, and it may come back empty, hence the checks on
    // it below.
    if (!known->activatedAtMs && status(handle) == ConnStatus::Connected) {
        known = impl_->find(handle);
    }
    LinkStatistics result = known && known->baseline ? minusBaseline(*now, *known->baseline) : *now;
    if (known && known->activatedAtMs) {
        // With a stamp of 10000 and a tick of 12500 the duration is 2500 ms. A tick below the
        // stamp gives 0 instead of wrapping to a huge unsigned value.
        result.connectDurationMs =
            static_cast<std::uint64_t>(std::max<std::int64_t>(0, impl_->nowMs() - *known->activatedAtMs));
    }
    return result;
}

// Stores the present counters as the new zero point and leaves activatedAtMs alone, so the
// connected time runs on.
Result<void> NmDialer::clearStatistics(ConnHandle handle) {
    auto now = impl_->countersOf(handle);
    if (!now) {
        return now.error();
    }
    // Locked only after the counters are read, because countersOf takes busMutex and tableMutex
    // itself. The handle is looked up anew, as it may have been retired meanwhile.
    std::lock_guard lock(impl_->tableMutex);
    auto it = impl_->tracked.find(handle);
    if (it == impl_->tracked.end()) {
        return Error{"No such connection", EBADF};
    }
    it->second.baseline = *now;
    return {};
}

}  // namespace quibnet
