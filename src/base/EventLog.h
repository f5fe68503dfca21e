#pragma once

#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/Clock.h"

namespace quibnet {

// The event list (the newest kMaxLines lines, shown by the GUI list and the headless console)
// and the event log file Quibnet.LOG, which keeps every line.
class EventLog {
public:
    static constexpr std::size_t kMaxLines = 101;
    using Listener = std::function<void(const std::string& line)>;

    EventLog(std::filesystem::path logFile, const Clock& clock);

    // AddLogLine: removes CR, LF and every other control character from the text
    // (withoutControlCharacters), stamps it "%02d/%02d/%04d @ %02d:%02d:%02d : %s"
    // with the local time, keeps it in the list (dropping the oldest beyond kMaxLines), tells the
    // listener and appends it with CR LF to the file (created with its [QUIBNET] header first).
    // A file that cannot be written leaves the line in the list only. Each line reaches the file
    // in one write() on an O_APPEND descriptor opened for that line, so the lines of several
    // processes sharing the file interleave whole.
    void add(std::string_view text);

    const std::deque<std::string>& lines() const { return lines_; }
    void setListener(Listener listener) { listener_ = std::move(listener); }
    const std::filesystem::path& file() const { return logFile_; }

    // The stamped line for a text at a given local time (pure, for tests and the console).
    static std::string formatLine(const CalendarTime& t, std::string_view text);

private:
    std::filesystem::path logFile_;
    const Clock& clock_;
    std::deque<std::string> lines_;
    Listener listener_;
};

}  // namespace quibnet
