// GetNetBiosStats: the SMB client's byte counters, from /proc/fs/cifs/Stats (the text is read by
// sumCifsStats, support/CifsStatsText.h).

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>

#include "support/CifsStatsText.h"
#include "support/QuibnetSupport.h"

namespace {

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
        const quibnet::support::CifsTotals totals = quibnet::support::sumCifsStats(shared.file.content());
        *bytesReceived = totals.read;
        *bytesTransmitted = totals.written;
        return 1;
    } catch (...) {
        // Nothing may cross into the caller, which may not even be C++.
        return 0;
    }
}
