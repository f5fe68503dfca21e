#include "platform/linux/NmBus.h"

#include <cstdlib>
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
        if (!isGone(busError)) {
            error = busErrorOf(r, busError.get());
        }
        return std::nullopt;
    }
    return MessagePtr(raw);
}

Result<std::optional<std::string>> getString(sd_bus* bus, const std::string& path, const char* interface,
                                             const char* name, char type) {
    Error error;
    const char signature[] = {type, '\0'};
    auto reply = getProperty(bus, path, interface, name, signature, error);
    if (!reply) {
        if (!error.text.empty()) {
            return error;
        }
        return std::optional<std::string>{};
    }
    const char* text = nullptr;
    if (const int r = sd_bus_message_read_basic(reply->get(), type, &text); r < 0) {
        return busErrorOf(r, nullptr);
    }
    return std::optional<std::string>(text);
}

Result<std::optional<std::uint32_t>> getNumber(sd_bus* bus, const std::string& path, const char* interface,
                                               const char* name) {
    Error error;
    auto reply = getProperty(bus, path, interface, name, "u", error);
    if (!reply) {
        if (!error.text.empty()) {
            return error;
        }
        return std::optional<std::uint32_t>{};
    }
    std::uint32_t number = 0;
    if (const int r = sd_bus_message_read_basic(reply->get(), SD_BUS_TYPE_UINT32, &number); r < 0) {
        return busErrorOf(r, nullptr);
    }
    return std::optional<std::uint32_t>(number);
}

Result<std::optional<std::vector<std::string>>> getPaths(sd_bus* bus, const std::string& path, const char* interface,
                                                         const char* name) {
    Error error;
    auto reply = getProperty(bus, path, interface, name, "ao", error);
    if (!reply) {
        if (!error.text.empty()) {
            return error;
        }
        return std::optional<std::vector<std::string>>{};
    }
    char** list = nullptr;
    if (const int r = sd_bus_message_read_strv(reply->get(), &list); r < 0) {
        return busErrorOf(r, nullptr);
    }
    std::vector<std::string> paths;
    for (char** item = list; item != nullptr && *item != nullptr; ++item) {
        paths.emplace_back(*item);
        std::free(*item);
    }
    std::free(list);
    return std::optional<std::vector<std::string>>(std::move(paths));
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
    char** list = nullptr;
    if ((r = sd_bus_message_read_strv(reply.get(), &list)) < 0) {
        return busErrorOf(r, nullptr);
    }
    std::vector<std::string> paths;
    for (char** item = list; item != nullptr && *item != nullptr; ++item) {
        paths.emplace_back(*item);
        std::free(*item);
    }
    std::free(list);
    return paths;
}

Result<std::optional<ConnectionSettings>> profileSettings(sd_bus* bus, const std::string& path) {
    BusError error;
    MessagePtr reply;
    int r = callMethod(bus, path, kProfileInterface, "GetSettings", error, reply, noArguments);
    if (r < 0) {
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
