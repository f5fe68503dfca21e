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
#include <mutex>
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

// The statistics file, kept open between calls: the program asks every second, and a pread
// from the start regenerates a /proc file, so a call costs one system call. A file that cannot
// be opened (no SMB client loaded, the usual case) is tried again only every
// kReopenEveryCalls calls, not every second. A new path (tests point the variable elsewhere)
// starts afresh.
constexpr unsigned kReopenEveryCalls = 10;

class StatsFile {
public:
    ~StatsFile() { closeFile(); }

    // Reads the whole file; false when it cannot be had this call.
    bool read(const char* path) {
        if (path_ != path) {
            closeFile();
            path_ = path;
            callsUntilRetry_ = 0;
        }
        if (fd_ < 0) {
            if (callsUntilRetry_ > 0) {
                --callsUntilRetry_;
                return false;
            }
            fd_ = ::open(path, O_RDONLY | O_CLOEXEC);
            if (fd_ < 0) {
                callsUntilRetry_ = kReopenEveryCalls - 1;
                return false;
            }
        }
        if (readFromStart()) {
            return true;
        }
        // The client was unloaded under the open file (its entry answers EIO), or the path is
        // not a readable file: let go of it and try again later.
        closeFile();
        callsUntilRetry_ = kReopenEveryCalls - 1;
        return false;
    }

    // The text of the last read that succeeded.
    std::string_view content() const { return std::string_view(text_).substr(0, used_); }

private:
    bool readFromStart() {
        if (text_.size() < kFirstSize) {
            text_.resize(kFirstSize);
        }
        std::size_t have = 0;
        for (;;) {
            const std::size_t room = text_.size() - have;
            const ssize_t n = ::pread(fd_, text_.data() + have, room, static_cast<off_t>(have));
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return false;
            }
            have += static_cast<std::size_t>(n);
            // A short read is the end: /proc makes the whole text at once and hands over what
            // fits. A full buffer may hide more: grow it and read on.
            if (static_cast<std::size_t>(n) < room) {
                break;
            }
            if (text_.size() >= kMaxSize) {
                return false;  // not a statistics file of any sensible size
            }
            text_.resize(text_.size() * 2);
        }
        used_ = have;
        return true;
    }

    void closeFile() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

    static constexpr std::size_t kFirstSize = 8192;
    static constexpr std::size_t kMaxSize = 16 << 20;

    std::string path_;
    int fd_ = -1;
    unsigned callsUntilRetry_ = 0;
    std::string text_;  // kept between calls: no allocation once it is big enough
    std::size_t used_ = 0;
};

// Process-wide, like the one kernel file it stands for: the C callers hold no handle to keep
// it in. Its mutex makes calls from several threads safe.
struct SharedStatsFile {
    std::mutex mutex;
    StatsFile file;
};

SharedStatsFile& sharedStatsFile() {
    static SharedStatsFile shared;
    return shared;
}

const char* statsPath() {
    const char* chosen = std::getenv(quibnet::support::kCifsStatsVariable);
    return (chosen != nullptr && *chosen != '\0') ? chosen : quibnet::support::kCifsStatsPath;
}

}  // namespace

extern "C" int GetNetBiosStats(unsigned long long* bytesReceived, unsigned long long* bytesTransmitted) {
    if (bytesReceived == nullptr || bytesTransmitted == nullptr) {
        return 0;
    }
    try {
        SharedStatsFile& shared = sharedStatsFile();
        const std::lock_guard lock(shared.mutex);
        if (!shared.file.read(statsPath())) {
            return 0;
        }
        Totals totals;
        std::string_view rest = shared.file.content();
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
