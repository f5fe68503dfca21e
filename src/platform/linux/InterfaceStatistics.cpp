/*
 * Reads a network interface's counters from sysfs text files into a LinkStatistics, either by
 * opening the files for one reading or through a reader that keeps them open. Both ways check the
 * name first, number the files with counterFile and fill the result in statisticsOf, so they
 * differ just in where each number comes from. The reader's descriptors, name and open count are
 * shared state under one mutex, which read takes before it calls open and readOpen. minusBaseline
 * works on finished readings, to tell what was counted since an earlier one.
 */
#include "platform/linux/InterfaceStatistics.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>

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
// The position here is also the file number: entry i is file 2 + i, after the two byte counts, and
// the speed follows the last entry as file 11. Adding or removing an entry therefore means
// changing kFiles in the reader as well.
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

// A counter field missing from this list passes through minusBaseline with its full total instead
// of the difference.
constexpr std::array kCountedFields = {
    &LinkStatistics::bytesReceived,       &LinkStatistics::bytesSent,
    &LinkStatistics::framesReceived,      &LinkStatistics::framesSent,
    &LinkStatistics::crcErrors,           &LinkStatistics::framingErrors,
    &LinkStatistics::bufferOverrunErrors, &LinkStatistics::hardwareOverrunErrors,
    &LinkStatistics::alignmentErrors,     &LinkStatistics::timeoutErrors,
};

// A sysfs attribute holding one unsigned decimal number and a line end, read from the start of
// an open file (sysfs builds the value anew at each read from offset 0); error is set to the
// errno of a failed read, or EINVAL for anything else.
std::optional<std::uint64_t> readCounterFrom(int fd, int& error) {
    // The reader keeps a failed open as an invalid descriptor without its errno, so ENOENT stands
    // for whatever the reason was.
    if (fd < 0) {
        error = ENOENT;
        return std::nullopt;
    }
    std::array<char, kCounterFileMax> buffer{};
    const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), 0);
    if (n < 0) {
        error = errno;
        return std::nullopt;
    }
    std::string_view text(buffer.data(), static_cast<std::size_t>(n));
    // "1234\n" gives first = 0 and last = 3, so four characters stay. Text that is all blanks
    // finds no first character and becomes an empty view, which the check below refuses.
    const auto first = text.find_first_not_of(" \t");
    const auto last = text.find_last_not_of(" \t\r\n");
    text = first == std::string_view::npos ? std::string_view() : text.substr(first, last - first + 1);
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be the number: "12x" stops before the end, a value above 64 bits gives
    // an error code, and "-1" fails because an unsigned parse takes no minus sign.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
        error = EINVAL;
        return std::nullopt;
    }
    return value;
}

std::optional<std::uint64_t> readCounter(const fs::path& file, int& error) {
    const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        error = errno;
        return std::nullopt;
    }
    return readCounterFrom(fd.get(), error);
}

// The counters in the order of InterfaceStatisticsReader's files: the byte counts, the others,
// the speed.
fs::path counterFile(const fs::path& folder, std::size_t i) {
    if (i == 0) {
        return folder / kStatisticsFolder / kReceivedBytesFile;
    }
    if (i == 1) {
        return folder / kStatisticsFolder / kSentBytesFile;
    }
    // i = 2 gives rx_packets, i = 10 gives tx_carrier_errors, and i = 11 falls through to the
    // speed.
    if (i < 2 + kOtherCounters.size()) {
        return folder / kStatisticsFolder / kOtherCounters[i - 2].file;
    }
    return folder / kSpeedFile;
}

// The fields of the counters once read: the byte counts given, the others and the speed read
// with readOther(index in kOtherCounters, or kOtherCounters.size() for the speed).
template <typename ReadOther>
LinkStatistics statisticsOf(std::uint64_t received, std::uint64_t sent, ReadOther readOther) {
    LinkStatistics s;
    s.bytesReceived = received;
    s.bytesSent = sent;
    // The sum relies on the fields starting at 0: with tx_aborted_errors at 3 and
    // tx_carrier_errors at 2, timeoutErrors ends at 5. A counter that cannot be read adds 0, and
    // its error is dropped.
    for (std::size_t i = 0; i < kOtherCounters.size(); ++i) {
        int ignored = 0;
        s.*kOtherCounters[i].field += readOther(i, ignored).value_or(0);
    }
    int ignored = 0;
    if (const auto speed = readOther(kOtherCounters.size(), ignored); speed && *speed > 0) {
        // The field has 32 bits, so the speed is capped: 1000 gives 1000000000, while 10000
        // exceeds 4294967295 / 1000000 = 4294 and gives the maximum. Comparing by division first
        // also keeps the product from overflowing.
        constexpr std::uint64_t kMaxBits = std::numeric_limits<std::uint32_t>::max();
        s.bitsPerSecond =
            static_cast<std::uint32_t>(*speed > kMaxBits / kBitsPerMegabit ? kMaxBits : *speed * kBitsPerMegabit);
    }
    return s;
}

// An empty name gets its own error, ENODEV, so that having no interface can be told from a
// malformed name, EINVAL.
Result<void> checkName(std::string_view interface) {
    if (interface.empty()) {
        return Error{"The connection has no network interface", ENODEV};
    }
    if (!isValidInterfaceName(interface)) {
        return Error{"Not an interface name: " + std::string(interface), EINVAL};
    }
    return {};
}

}  // namespace

bool isValidInterfaceName(std::string_view name) {
    // IFNAMSIZ counts the terminating NUL, so a name of exactly that size is already too long.
    if (name.empty() || name.size() >= IFNAMSIZ || name == "." || name == "..") {
        return false;
    }
    return std::none_of(name.begin(), name.end(), [](char c) {
        // Where char is signed, bytes from 0x80 up would be negative and pass for control
        // characters; as unsigned they are accepted.
        const auto byte = static_cast<unsigned char>(c);
        return c == '/' || c == ':' || byte <= 0x20 || byte == 0x7f;
    });
}

Result<LinkStatistics> readInterfaceStatistics(const fs::path& classNet, std::string_view interface) {
    // The check must come before the name is joined to the path: an absolute name would replace
    // classNet altogether, and one with ".." parts would lead out of it.
    if (Result<void> valid = checkName(interface); !valid) {
        return valid.error();
    }
    const fs::path folder = classNet / interface;
    int error = 0;
    const auto received = readCounter(counterFile(folder, 0), error);
    const auto sent = readCounter(counterFile(folder, 1), error);
    // A successful read leaves error alone, so it holds the errno of the count that failed, or
    // that of tx_bytes when both did.
    if (!received || !sent) {
        return errnoError("Cannot read the counters of", interface, error);
    }
    return statisticsOf(*received, *sent,
                        [&folder](std::size_t i, int& e) { return readCounter(counterFile(folder, 2 + i), e); });
}

InterfaceStatisticsReader::InterfaceStatisticsReader(fs::path classNet) : classNet_(std::move(classNet)) {}

unsigned InterfaceStatisticsReader::openCount() const {
    std::lock_guard lock(mutex_);
    return openCount_;
}

// The caller holds mutex_. A file that cannot be opened does not stop the others; its slot stays
// invalid, and if it is an error counter it reads 0 until the files are opened again.
void InterfaceStatisticsReader::open(std::string_view interface) {
    const fs::path folder = classNet_ / interface;
    for (std::size_t i = 0; i < files_.size(); ++i) {
        files_[i].reset(::open(counterFile(folder, i).c_str(), O_RDONLY | O_CLOEXEC));
    }
    name_ = interface;
    ++openCount_;
}

// The caller holds mutex_ and has opened the files of this interface; the name serves here just
// for the error text.
Result<LinkStatistics> InterfaceStatisticsReader::readOpen(std::string_view interface) const {
    int error = 0;
    const auto received = readCounterFrom(files_[0].get(), error);
    const auto sent = readCounterFrom(files_[1].get(), error);
    if (!received || !sent) {
        return errnoError("Cannot read the counters of", interface, error);
    }
    return statisticsOf(*received, *sent,
                        [this](std::size_t i, int& e) { return readCounterFrom(files_[2 + i].get(), e); });
}

Result<LinkStatistics> InterfaceStatisticsReader::read(std::string_view interface) {
    if (Result<void> valid = checkName(interface); !valid) {
        return valid.error();
    }
    std::lock_guard lock(mutex_);
    const bool fresh = name_ != interface;
    if (fresh) {
        open(interface);
    }
    Result<LinkStatistics> stats = readOpen(interface);
    // Files opened a moment ago are not opened a second time, so one call opens them at most once,
    // even when the interface is gone.
    if (!stats && !fresh) {
        // The interface may have been made anew since the files were opened.
        open(interface);
        stats = readOpen(interface);
    }
    if (!stats) {
        name_.clear();  // opened again at the next read
        for (UniqueFd& file : files_) {
            file.reset();
        }
    }
    return stats;
}

LinkStatistics minusBaseline(const LinkStatistics& now, const LinkStatistics& baseline) {
    LinkStatistics s = now;
    for (std::uint64_t LinkStatistics::*field : kCountedFields) {
        // With a baseline of 100, 150 gives 50 and 30 stays 30; a plain unsigned subtraction would
        // wrap to a huge number there.
        s.*field = now.*field >= baseline.*field ? now.*field - baseline.*field : now.*field;
    }
    return s;
}

}  // namespace quibnet
