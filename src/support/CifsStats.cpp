// GetNetBiosStats: the SMB client's byte counters.
//
// /proc/fs/cifs/Stats lists the client's resources, then one block per mounted share
// ("1) \\server\share"). What a block holds depends on the dialect of the share:
//   SMB2 and SMB3:  "Bytes read: 123  Bytes written: 456"
//   SMB1 (cifs):    "Reads:  12 Bytes: 123" and "Writes: 3 Bytes: 456"
// SMB2/3 blocks also carry "Reads: 12 total 0 failed" lines, which hold request counts, not bytes.
// Both shapes are summed, so a mix of old and new mounts counts every share once.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "support/QuibnetSupport.h"

namespace {

constexpr std::string_view kBytesReadTag = "Bytes read:";
constexpr std::string_view kBytesWrittenTag = "Bytes written:";
constexpr std::string_view kSmb1ReadsTag = "Reads:";
constexpr std::string_view kSmb1WritesTag = "Writes:";
constexpr std::string_view kSmb1BytesTag = "Bytes:";

// The decimal number that follows `tag` in `line` (blanks skipped), if there is one.
std::optional<unsigned long long> numberAfter(std::string_view line, std::string_view tag) {
    const std::size_t at = line.find(tag);
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    std::size_t i = at + tag.size();
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
        ++i;
    }
    if (i >= line.size() || line[i] < '0' || line[i] > '9') {
        return std::nullopt;
    }
    unsigned long long value = 0;
    for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
        value = value * 10 + static_cast<unsigned long long>(line[i] - '0');
    }
    return value;
}

std::string_view trimmedLeft(std::string_view line) {
    const std::size_t first = line.find_first_not_of(" \t");
    return first == std::string_view::npos ? std::string_view() : line.substr(first);
}

struct Totals {
    unsigned long long read = 0;
    unsigned long long written = 0;
};

void addLine(std::string_view line, Totals& totals) {
    if (const auto read = numberAfter(line, kBytesReadTag)) {
        totals.read += *read;
        if (const auto written = numberAfter(line, kBytesWrittenTag)) {
            totals.written += *written;
        }
        return;
    }
    if (const auto written = numberAfter(line, kBytesWrittenTag)) {
        totals.written += *written;
        return;
    }
    const std::string_view text = trimmedLeft(line);
    if (text.starts_with(kSmb1ReadsTag)) {
        if (const auto bytes = numberAfter(text, kSmb1BytesTag)) {
            totals.read += *bytes;
        }
    } else if (text.starts_with(kSmb1WritesTag)) {
        if (const auto bytes = numberAfter(text, kSmb1BytesTag)) {
            totals.written += *bytes;
        }
    }
}

// The whole file, or nothing when it cannot be opened or read (a folder, a vanished share list).
// /proc files have no size to ask for beforehand: read until the end.
std::optional<std::string> readWhole(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) {
            break;
        }
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            ::close(fd);
            return std::nullopt;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

std::string statsPath() {
    const char* chosen = std::getenv(quibnet::support::kCifsStatsVariable);
    return (chosen != nullptr && *chosen != '\0') ? std::string(chosen) : std::string(quibnet::support::kCifsStatsPath);
}

}  // namespace

extern "C" int GetNetBiosStats(unsigned long long* bytesReceived, unsigned long long* bytesTransmitted) {
    if (bytesReceived == nullptr || bytesTransmitted == nullptr) {
        return 0;
    }
    try {
        const std::optional<std::string> text = readWhole(statsPath());
        if (!text) {
            return 0;
        }
        Totals totals;
        std::string_view rest = *text;
        while (!rest.empty()) {
            const std::size_t end = rest.find('\n');
            addLine(rest.substr(0, end), totals);
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        }
        *bytesReceived = totals.read;
        *bytesTransmitted = totals.written;
        return 1;
    } catch (...) {
        // Nothing may cross into the caller, which may not even be C++.
        return 0;
    }
}
