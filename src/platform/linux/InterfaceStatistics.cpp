#include "platform/linux/InterfaceStatistics.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include <fcntl.h>
#include <net/if.h>
#include <unistd.h>

#include "platform/linux/UniqueFd.h"

namespace quibnet {
namespace {

namespace fs = std::filesystem;

constexpr const char* kStatisticsFolder = "statistics";
constexpr const char* kSpeedFile = "speed";
constexpr const char* kReceivedBytesFile = "rx_bytes";
constexpr const char* kSentBytesFile = "tx_bytes";
constexpr std::uint64_t kBitsPerMegabit = 1'000'000;
// A counter is at most 20 digits and a line end.
constexpr std::size_t kCounterFileMax = 64;

// The counters besides the two byte counts. Time-outs add two counters, hence the +=.
struct Counter {
    const char* file;
    std::uint64_t LinkStatistics::*field;
};
constexpr std::array<Counter, 9> kOtherCounters = {{
    {"rx_packets", &LinkStatistics::framesReceived},
    {"tx_packets", &LinkStatistics::framesSent},
    {"rx_crc_errors", &LinkStatistics::crcErrors},
    {"rx_frame_errors", &LinkStatistics::framingErrors},
    {"rx_over_errors", &LinkStatistics::bufferOverrunErrors},
    {"rx_fifo_errors", &LinkStatistics::hardwareOverrunErrors},
    {"rx_length_errors", &LinkStatistics::alignmentErrors},
    {"tx_aborted_errors", &LinkStatistics::timeoutErrors},
    {"tx_carrier_errors", &LinkStatistics::timeoutErrors},
}};

constexpr std::array kCountedFields = {
    &LinkStatistics::bytesReceived,       &LinkStatistics::bytesSent,
    &LinkStatistics::framesReceived,      &LinkStatistics::framesSent,
    &LinkStatistics::crcErrors,           &LinkStatistics::framingErrors,
    &LinkStatistics::bufferOverrunErrors, &LinkStatistics::hardwareOverrunErrors,
    &LinkStatistics::alignmentErrors,     &LinkStatistics::timeoutErrors,
};

// A sysfs attribute holding one unsigned decimal number and a line end; error is set to the
// errno of a failed read, or EINVAL for anything else.
std::optional<std::uint64_t> readCounter(const fs::path& file, int& error) {
    const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        error = errno;
        return std::nullopt;
    }
    std::array<char, kCounterFileMax> buffer{};
    const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n < 0) {
        error = errno;
        return std::nullopt;
    }
    std::string_view text(buffer.data(), static_cast<std::size_t>(n));
    const auto first = text.find_first_not_of(" \t");
    const auto last = text.find_last_not_of(" \t\r\n");
    text = first == std::string_view::npos ? std::string_view() : text.substr(first, last - first + 1);
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
        error = EINVAL;
        return std::nullopt;
    }
    return value;
}

}  // namespace

bool isValidInterfaceName(std::string_view name) {
    if (name.empty() || name.size() >= IFNAMSIZ || name == "." || name == "..") {
        return false;
    }
    return std::none_of(name.begin(), name.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return c == '/' || c == ':' || byte <= 0x20 || byte == 0x7f;
    });
}

Result<LinkStatistics> readInterfaceStatistics(const fs::path& classNet, std::string_view interface) {
    if (interface.empty()) {
        return Error{"The connection has no network interface", ENODEV};
    }
    if (!isValidInterfaceName(interface)) {
        return Error{"Not an interface name: " + std::string(interface), EINVAL};
    }
    const fs::path folder = classNet / interface;
    const fs::path counters = folder / kStatisticsFolder;
    int error = 0;
    const auto received = readCounter(counters / kReceivedBytesFile, error);
    const auto sent = readCounter(counters / kSentBytesFile, error);
    if (!received || !sent) {
        return errnoError("Cannot read the counters of", interface, error);
    }
    LinkStatistics s;
    s.bytesReceived = *received;
    s.bytesSent = *sent;
    for (const Counter& counter : kOtherCounters) {
        int ignored = 0;
        s.*counter.field += readCounter(counters / counter.file, ignored).value_or(0);
    }
    int ignored = 0;
    if (const auto speed = readCounter(folder / kSpeedFile, ignored); speed && *speed > 0) {
        constexpr std::uint64_t kMaxBits = std::numeric_limits<std::uint32_t>::max();
        s.bitsPerSecond =
            static_cast<std::uint32_t>(*speed > kMaxBits / kBitsPerMegabit ? kMaxBits : *speed * kBitsPerMegabit);
    }
    return s;
}

LinkStatistics minusBaseline(const LinkStatistics& now, const LinkStatistics& baseline) {
    LinkStatistics s = now;
    for (std::uint64_t LinkStatistics::*field : kCountedFields) {
        s.*field = now.*field >= baseline.*field ? now.*field - baseline.*field : now.*field;
    }
    return s;
}

}  // namespace quibnet
