/*
 * Describes the machine from uname, os-release, the interface list with its sysfs attributes, and
 * a search for pppd or NetworkManager. Where to look, how to list interfaces and how long the bus
 * may take come from the SystemInfoSources given at construction. Nothing is cached here, so each
 * call looks again. Details that cannot be read fall back to a default or are left out; only a
 * failed interface listing is returned as an error.
 */
#include "platform/linux/SystemInfoLinux.h"
#include "platform/linux/SmallFiles.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <system_error>

#include <net/if.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "platform/linux/NmBus.h"
#include "platform/linux/SdBus.h"

namespace quibnet {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPrettyNameKey = "PRETTY_NAME";
// os-release(5): "If not set, a default of PRETTY_NAME="Linux" may be used".
constexpr std::string_view kDefaultPrettyName = "Linux";
constexpr std::uint64_t kBitsPerMegabit = 1000000;

constexpr const char* kNameHasOwner = "NameHasOwner";
constexpr const char* kPppdName = "pppd";

// A sysfs attribute holding one decimal number. Reading speed of an interface without a link
// fails with EINVAL; that, a missing file and anything not a number give nullopt.
std::optional<std::int64_t> readSysfsNumber(const fs::path& file) {
    const std::optional<std::string> text = readSmallFile(file);
    if (!text) {
        return std::nullopt;
    }
    const std::string_view digits = trimBlanks(*text);
    std::int64_t value = 0;
    // from_chars skips no blanks, hence the trimming, and the whole text must be used up: "1500\n"
    // gives 1500, "1500x" gives nullopt. A minus sign is accepted, so callers have to check for
    // negative values.
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty()) {
        return std::nullopt;
    }
    return value;
}

// Undoes the shell-like quoting os-release values use: one pair of matching quotes around the
// value, and inside double quotes the escapes \" \\ \$ \`.
std::string unquote(std::string_view value) {
    // The size check keeps a lone quote character from serving as both the opening and the closing
    // one.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        const char quote = value.front();
        value = value.substr(1, value.size() - 2);
        if (quote == '\'') {
            return std::string(value);
        }
        std::string out;
        out.reserve(value.size());
        for (std::size_t i = 0; i < value.size(); ++i) {
            // The backslash goes and the character after it is copied unexamined, so an escaped
            // backslash yields one and is not taken as the start of another escape. A backslash at
            // the very end is kept.
            if (value[i] == '\\' && i + 1 < value.size()) {
                ++i;
            }
            out.push_back(value[i]);
        }
        return out;
    }
    return std::string(value);
}

// stat follows symbolic links, so a link to a program counts. The regular file test is needed
// because X_OK also succeeds on a directory that may be searched.
bool isExecutableFile(const fs::path& file) {
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(file.c_str(), X_OK) == 0;
}

}  // namespace

// Gives nullopt when the key never appears, but an empty string when it is assigned nothing;
// platformLine treats both as no name.
std::optional<std::string> prettyNameOf(std::string_view text) {
    std::optional<std::string> found;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = trimBlanks(text.substr(0, end));
        // Without a final line feed, end is npos: the line above took all that was left, and the
        // empty view ends the loop.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty() || line.front() == '#') {
            continue;
        }
        const auto equals = line.find('=');
        if (equals == std::string_view::npos || trimBlanks(line.substr(0, equals)) != kPrettyNameKey) {
            continue;
        }
        // Like a shell sourcing the file, the last assignment wins.
        found = unquote(trimBlanks(line.substr(equals + 1)));
    }
    return found;
}

// Empty parts add no space of their own: "Linux", "6.1", "" and "Debian" give "Linux 6.1 Debian".
std::string formatPlatformLine(std::string_view sysname, std::string_view release, std::string_view version,
                               std::string_view prettyName) {
    std::string line;
    for (std::string_view part : {sysname, release, version, prettyName}) {
        if (part.empty()) {
            continue;
        }
        if (!line.empty()) {
            line += ' ';
        }
        line += part;
    }
    return line;
}

Result<std::vector<std::pair<unsigned, std::string>>> systemInterfaces() {
    struct NameIndexDeleter {
        void operator()(struct if_nameindex* list) const { if_freenameindex(list); }
    };
    std::unique_ptr<struct if_nameindex, NameIndexDeleter> list(if_nameindex());
    if (!list) {
        // Saved at once, as building the error message could change errno.
        const int code = errno;
        return errnoError("Cannot list the network interfaces", code);
    }
    std::vector<std::pair<unsigned, std::string>> interfaces;
    // The array ends with an entry whose index is 0 and name is null. Names are copied into
    // strings because the deleter frees them together with the array.
    for (const struct if_nameindex* entry = list.get(); entry->if_index != 0 || entry->if_name != nullptr; ++entry) {
        interfaces.emplace_back(entry->if_index, entry->if_name);
    }
    // Pairs compare by index first, so the result is in index order.
    std::sort(interfaces.begin(), interfaces.end());
    return interfaces;
}

SystemInfoLinux::SystemInfoLinux(SystemInfoSources sources) : sources_(std::move(sources)) {}

std::string SystemInfoLinux::platformLine() const {
    struct utsname names {};
    if (::uname(&names) != 0) {
        // Empty fields are skipped by formatPlatformLine, so a failed uname leaves just the
        // distribution's name.
        names = {};
    }
    std::string prettyName(kDefaultPrettyName);
    for (const fs::path& file : sources_.osReleaseFiles) {
        if (std::optional<std::string> text = readSmallFile(file)) {
            if (std::optional<std::string> name = prettyNameOf(*text); name && !name->empty()) {
                prettyName = *name;
            }
            // The first readable file settles it, even without a usable name in it; later files
            // serve only when the earlier ones cannot be read.
            break;
        }
    }
    return formatPlatformLine(names.sysname, names.release, names.version, prettyName);
}

Result<std::vector<AdapterInfo>> SystemInfoLinux::adapters() const {
    auto interfaces = sources_.listInterfaces ? sources_.listInterfaces() : systemInterfaces();
    if (!interfaces) {
        return interfaces.error();
    }
    std::vector<AdapterInfo> adapters;
    adapters.reserve(interfaces->size());
    for (const auto& [index, name] : *interfaces) {
        const fs::path dir = sources_.sysClassNet / name;
        AdapterInfo adapter;
        adapter.index = index;
        adapter.description = name;
        adapter.name = name;
        std::error_code ec;
        // The link's last component is the driver's name, giving for example "eth0 (e1000e)".
        // Interfaces without a device, such as lo, set ec and keep the plain name.
        const fs::path driver = fs::read_symlink(dir / "device" / "driver", ec);
        if (!ec && !driver.filename().empty()) {
            adapter.description += " (" + driver.filename().string() + ")";
        }
        // The kernel gives Mb/s, and -1 (or an error) when the speed is unknown.
        if (const auto speed = readSysfsNumber(dir / "speed"); speed && *speed >= 0) {
            adapter.speedBitsPerSecond = static_cast<std::uint64_t>(*speed) * kBitsPerMegabit;
        }
        // The range is checked before narrowing to unsigned; outside it the adapter keeps its
        // default mtu.
        if (const auto mtu = readSysfsNumber(dir / "mtu"); mtu && *mtu >= 0 && *mtu <= UINT32_MAX) {
            adapter.mtu = static_cast<unsigned>(*mtu);
        }
        adapters.push_back(std::move(adapter));
    }
    return adapters;
}

// False also covers a bus that cannot be reached or does not answer in time, so it does not prove
// that NetworkManager is absent.
bool SystemInfoLinux::networkManagerOnSystemBus() const {
    if (!sources_.querySystemBus) {
        return false;
    }
    // Honours DBUS_SYSTEM_BUS_ADDRESS, so tests point it at a private bus. The whole question
    // (connection, authentication, call) is bounded by busTimeout: the call gets what is left.
    const auto deadline = std::chrono::steady_clock::now() + sources_.busTimeout;
    Result<sdbus::Bus> bus = sdbus::openSystemBus(sources_.busTimeout, sources_.busTimeout);
    if (!bus) {
        return false;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now()).count();
    // Time already used up must be caught here: a negative remainder cast to unsigned would become
    // an enormous timeout.
    if (left <= 0 || sd_bus_set_method_call_timeout(bus->get(), static_cast<std::uint64_t>(left)) < 0) {
        return false;
    }
    sdbus::BusError error;
    sd_bus_message* raw = nullptr;
    // The bus itself answers NameHasOwner, so asking does not start NetworkManager.
    const int r = sd_bus_call_method(bus->get(), sdbus::kBusName, sdbus::kBusPath, sdbus::kBusInterface, kNameHasOwner,
                                     error.get(), &raw, "s", nm::kNmName);
    const sdbus::Message reply(raw);
    // sd-bus stores a D-Bus boolean in an int, so a C++ bool here would be overrun.
    int owned = 0;
    return r >= 0 && sd_bus_message_read(reply.get(), "b", &owned) >= 0 && owned != 0;
}

// Looks only in the configured directories, not in PATH, and stops at the first match; an empty
// list gives false.
bool SystemInfoLinux::pppdInstalled() const {
    return std::any_of(sources_.pppdSearchPath.begin(), sources_.pppdSearchPath.end(),
                       [](const fs::path& dir) { return isExecutableFile(dir / kPppdName); });
}

bool SystemInfoLinux::dialUpServiceAvailable() const {
    // The file look-up is cheap; the bus question only when no pppd is installed.
    return pppdInstalled() || networkManagerOnSystemBus();
}

}  // namespace quibnet
