/*
 * Turns D-Bus calls to NetworkManager into typed results that keep apart a value, an object that
 * is gone and a real error. The property readers share readProperty, which gets the reply from
 * getProperty and hands it to a small reader for the type. The profile functions go through
 * callMethod, and findProfile chains them: list the paths, fetch each one's settings, compare the
 * ids. No state is kept here between calls; the caller owns the bus and passes it in.
 */
#include "platform/linux/NmBus.h"

#include <utility>

namespace quibnet::nm {
namespace {

using BusPtr = sdbus::Bus;
using MessagePtr = sdbus::Message;
using sdbus::BusError;
using sdbus::busErrorOf;
using sdbus::isGone;
using sdbus::readDictionaries;

}  // namespace

Result<BusPtr> openSystemBus(std::chrono::milliseconds callTimeout) {
    return sdbus::openSystemBus(callTimeout, callTimeout);
}

std::optional<MessagePtr> getProperty(sd_bus* bus, const std::string& path, const char* interface, const char* name,
                                      const char* type, Error& error) {
    BusError busError;
    sd_bus_message* raw = nullptr;
    const int r = sd_bus_get_property(bus, kNmName, path.c_str(), interface, name, busError.get(), &raw, type);
    if (r < 0) {
        // A gone object leaves error untouched, and its empty text is how the caller recognises
        // that case. The error passed in must therefore start out empty.
        if (!isGone(busError)) {
            error = busErrorOf(r, busError.get());
        }
        return std::nullopt;
    }
    return MessagePtr(raw);
}

namespace {

// A property of type `type` that `read` takes from the reply (a negative errno on failure);
// nullopt when the object is gone.
template <class T, class Read>
Result<std::optional<T>> readProperty(sd_bus* bus, const std::string& path, const char* interface, const char* name,
                                      const char* type, Read read) {
    Error error;
    auto reply = getProperty(bus, path, interface, name, type, error);
    if (!reply) {
        if (!error.text.empty()) {
            return error;
        }
        // The outer Result succeeded and the inner optional is empty: gone is an answer, not an
        // error.
        return std::optional<T>{};
    }
    T value{};
    // The reply stays alive until this function returns, so a reader may use pointers into the
    // message but has to copy what it keeps.
    if (const int r = read(reply->get(), value); r < 0) {
        return busErrorOf(r, nullptr);
    }
    return std::optional<T>(std::move(value));
}

}  // namespace

Result<std::optional<std::string>> getString(sd_bus* bus, const std::string& path, const char* interface,
                                             const char* name, char type) {
    // sd-bus wants the type as a string: 's' becomes "s", 'o' becomes "o". One reader thus serves
    // both texts and object paths.
    const char signature[] = {type, '\0'};
    return readProperty<std::string>(bus, path, interface, name, signature,
                                     [type](sd_bus_message* m, std::string& out) {
                                         const char* text = nullptr;
                                         const int r = sd_bus_message_read_basic(m, type, &text);
                                         if (r >= 0) {
                                             // text points into the message, which is released
                                             // soon after, so it is copied here.
                                             out = text;
                                         }
                                         return r;
                                     });
}

Result<std::optional<std::uint32_t>> getNumber(sd_bus* bus, const std::string& path, const char* interface,
                                               const char* name) {
    return readProperty<std::uint32_t>(bus, path, interface, name, "u", [](sd_bus_message* m, std::uint32_t& out) {
        return sd_bus_message_read_basic(m, SD_BUS_TYPE_UINT32, &out);
    });
}

Result<std::optional<std::vector<std::string>>> getPaths(sd_bus* bus, const std::string& path, const char* interface,
                                                         const char* name) {
    return readProperty<std::vector<std::string>>(bus, path, interface, name, "ao", sdbus::readStrings);
}

int noArguments(sd_bus_message*) {
    return 0;
}

Result<std::vector<std::string>> profilePaths(sd_bus* bus) {
    BusError error;
    MessagePtr reply;
    int r = callMethod(bus, kSettingsPath, kSettingsInterface, "ListConnections", error, reply, noArguments);
    if (r < 0) {
        return busErrorOf(r, error.get());
    }
    std::vector<std::string> paths;
    if ((r = sdbus::readStrings(reply.get(), paths)) < 0) {
        return busErrorOf(r, nullptr);
    }
    return paths;
}

Result<std::optional<ConnectionSettings>> profileSettings(sd_bus* bus, const std::string& path) {
    BusError error;
    MessagePtr reply;
    int r = callMethod(bus, path, kProfileInterface, "GetSettings", error, reply, noArguments);
    if (r < 0) {
        // A profile can vanish between the listing and this call. findProfile then gets an empty
        // optional and moves on to the next path.
        if (isGone(error)) {
            return std::optional<ConnectionSettings>{};
        }
        return busErrorOf(r, error.get());
    }
    ConnectionSettings settings;
    if ((r = readDictionaries(reply.get(), settings)) < 0) {
        return busErrorOf(r, nullptr);
    }
    return std::optional<ConnectionSettings>(std::move(settings));
}

std::string profileId(const ConnectionSettings& settings) {
    if (auto it = settings.find("connection"); it != settings.end()) {
        if (const std::string* id = stringOf(it->second, "id")) {
            return *id;
        }
    }
    return {};
}

Result<std::optional<std::string>> findProfile(sd_bus* bus, const std::string& entry) {
    auto paths = profilePaths(bus);
    if (!paths) {
        return paths.error();
    }
    // Each profile costs one blocking call, and the search stops at the first match: with the
    // match second of three, GetSettings is called twice. A bus error ends the search, because
    // skipping it could report an existing entry as not found.
    for (const auto& path : *paths) {
        auto settings = profileSettings(bus, path);
        if (!settings) {
            return settings.error();
        }
        if (*settings && profileId(**settings) == entry) {
            return std::optional<std::string>(path);
        }
    }
    return std::optional<std::string>{};
}

Result<std::string> deviceInterface(sd_bus* bus, const std::string& device) {
    auto ip = getString(bus, device, kDeviceInterface, "IpInterface");
    // A failed, gone or empty IpInterface is not reported here; the second read decides, and its
    // error is the one the caller sees.
    if (ip && *ip && !(*ip)->empty()) {
        return **ip;
    }
    auto name = getString(bus, device, kDeviceInterface, "Interface");
    if (!name) {
        return name.error();
    }
    return name->value_or(std::string());
}

}  // namespace quibnet::nm
