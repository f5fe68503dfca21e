#include "base/EventLog.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/FormatText.h"
#include "base/ProfileStore.h"
#include "base/SettingsKeys.h"
#include "platform/linux/UniqueFd.h"

namespace quibnet {
namespace {

constexpr std::string_view kLineEnd = "\r\n";

// Opens the log for one line: the user's own regular file at the name, never a link (a planted
// Quibnet.LOG -> ~/.profile would have our lines appended to that file), a FIFO or another
// user's file. O_NONBLOCK keeps a FIFO from hanging the open; it changes nothing for a file.
// missing: set when there is nothing at the name, so the header is to be written first.
UniqueFd openLogForAppend(const std::filesystem::path& file, bool& missing) {
    UniqueFd fd(::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK));
    missing = !fd && errno == ENOENT;
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        return UniqueFd();
    }
    return fd;
}

// Appends one line to the log. The line goes out in a single write() on an O_APPEND descriptor,
// so lines of several processes sharing the file interleave whole, never mixed. The file is
// opened and closed for every line, as other programs may rotate or read it between lines.
void appendLine(const std::filesystem::path& file, const std::string& line) {
    bool missing = false;
    UniqueFd fd = openLogForAppend(file, missing);
    if (missing) {
        // A new log starts with its INI header, written through the profile store (mode 0600).
        profile::writeString(file, keys::kLogFileStarted.section, keys::kLogFileStarted.name,
                             keys::kLogFileStarted.defaultText);
        fd = openLogForAppend(file, missing);
    }
    if (!fd) {
        return;  // the line stays in the list only
    }
    const std::string record = line + std::string(kLineEnd);
    std::size_t done = 0;
    while (done < record.size()) {
        const ssize_t n = ::write(fd.get(), record.data() + done, record.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

EventLog::EventLog(std::filesystem::path logFile, const Clock& clock) : logFile_(std::move(logFile)), clock_(clock) {}

std::string EventLog::formatLine(const CalendarTime& t, std::string_view text) {
    char stamp[96];
    const int n = std::snprintf(stamp, sizeof stamp, "%02d/%02d/%04d @ %02d:%02d:%02d : ", t.day, t.month, t.year,
                                t.hour, t.minute, t.second);
    std::string line(stamp, static_cast<std::size_t>(std::clamp(n, 0, static_cast<int>(sizeof stamp) - 1)));
    line.append(text);
    return line;
}

void EventLog::add(std::string_view text) {
    // Texts from servers are quoted here: no control code may reach a terminal or the file.
    const std::string clean = withoutControlCharacters(text);

    while (lines_.size() >= kMaxLines) {
        lines_.pop_front();
    }
    // A copy: the listener may add a line of its own.
    const std::string line = formatLine(clock_.localNow(), clean);
    lines_.push_back(line);
    if (listener_) {
        listener_(line);
    }
    appendLine(logFile_, line);
}

}  // namespace quibnet
