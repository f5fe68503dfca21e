#include "platform/linux/SysfsCounters.h"

#include <fcntl.h>
#include <net/if.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <string_view>
#include <utility>

namespace quibnet {

namespace {

constexpr const char* kStatisticsFolder = "statistics";
constexpr const char* kReceivedFile = "rx_bytes";
constexpr const char* kSentFile = "tx_bytes";

// A kernel interface name is at most IFNAMSIZ - 1 bytes and never holds '/' or names a
// folder of its own; anything else (an injected resolver's mistake) is refused before it
// becomes a path.
bool usableName(std::string_view name) {
    return !name.empty() && name.size() < IF_NAMESIZE && name != "." && name != ".." &&
           name.find('/') == std::string_view::npos;
}

// One sysfs counter: decimal digits and a line feed. 20 digits hold any 64-bit value.
Result<std::uint64_t> readCounter(int fd) {
    std::array<char, 32> buffer;
    const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), 0);
    if (n < 0) {
        return errnoError(errno);
    }
    const char* begin = buffer.data();
    const char* end = begin + n;
    std::uint64_t value = 0;
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    if (ec != std::errc() || ptr == begin || (ptr != end && *ptr != '\n')) {
        return errnoError(EINVAL);
    }
    return value;
}

}  // namespace

SysfsCounters::File& SysfsCounters::File::operator=(File&& other) noexcept {
    if (this != &other) {
        reset();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

void SysfsCounters::File::reset() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

SysfsCounters::SysfsCounters(SysfsCountersOptions options) : options_(std::move(options)) {}

SysfsCounters::~SysfsCounters() = default;

std::optional<std::string> SysfsCounters::nameOf(unsigned ifIndex) const {
    if (options_.nameOfIndex) {
        return options_.nameOfIndex(ifIndex);
    }
    std::array<char, IF_NAMESIZE> name{};
    if (::if_indextoname(ifIndex, name.data()) == nullptr) {
        return std::nullopt;
    }
    return std::string(name.data());  // at most 15 bytes: held in the string itself
}

void SysfsCounters::close() {
    received_.reset();
    sent_.reset();
    index_ = 0;
    name_.clear();
    readsSinceCheck_ = 0;
}

Result<void> SysfsCounters::open(unsigned ifIndex) {
    close();
    const std::optional<std::string> name = nameOf(ifIndex);
    if (!name) {
        return errnoError(ENODEV);
    }
    if (!usableName(*name)) {
        return errnoError(EINVAL);
    }
    const std::filesystem::path folder = options_.classNetRoot / *name / kStatisticsFolder;
    File received(::open((folder / kReceivedFile).c_str(), O_RDONLY | O_CLOEXEC));
    if (received.get() < 0) {
        return errnoError(errno);
    }
    File sent(::open((folder / kSentFile).c_str(), O_RDONLY | O_CLOEXEC));
    if (sent.get() < 0) {
        return errnoError(errno);
    }
    received_ = std::move(received);
    sent_ = std::move(sent);
    index_ = ifIndex;
    name_ = *name;
    ++openCount_;
    return {};
}

Result<ByteCounters> SysfsCounters::readOpen() const {
    const Result<std::uint64_t> received = readCounter(received_.get());
    if (!received) {
        return received.error();
    }
    const Result<std::uint64_t> sent = readCounter(sent_.get());
    if (!sent) {
        return sent.error();
    }
    return ByteCounters{*received, *sent};
}

Result<ByteCounters> SysfsCounters::read(unsigned ifIndex) {
    if (ifIndex == 0) {
        close();
        return errnoError(ENODEV);
    }
    bool fresh = false;
    if (ifIndex != index_) {
        if (Result<void> opened = open(ifIndex); !opened) {
            return opened.error();
        }
        fresh = true;
    } else if (options_.checkEveryReads > 0 && ++readsSinceCheck_ >= options_.checkEveryReads) {
        readsSinceCheck_ = 0;
        const std::optional<std::string> name = nameOf(ifIndex);
        if (!name || *name != name_) {
            if (Result<void> opened = open(ifIndex); !opened) {
                return opened.error();
            }
            fresh = true;
        }
    }

    Result<ByteCounters> counters = readOpen();
    if (counters || fresh) {
        if (!counters) {
            close();
        }
        return counters;
    }
    // The interface went away under the open files (ENODEV) or they stopped answering: look
    // the index up again; a link dialled anew may already be back under it.
    if (Result<void> opened = open(ifIndex); !opened) {
        return opened.error();
    }
    counters = readOpen();
    if (!counters) {
        close();
    }
    return counters;
}

std::unique_ptr<InterfaceCounters> makeInterfaceCounters() {
    return std::make_unique<SysfsCounters>();
}

}  // namespace quibnet
