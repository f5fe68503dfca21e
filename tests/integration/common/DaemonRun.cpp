#include "common/DaemonRun.h"

#include <sstream>
#include <string_view>

#include "fakes/TestSupport.h"

namespace quibnet::test {
namespace {

// "dd/mm/yyyy @ hh:mm:ss : " before the text of every event line.
constexpr std::size_t kStampChars = 24;

bool isEventLine(const std::string& line) {
    constexpr std::string_view kStampEnd = " : ";
    return line.size() >= kStampChars && line[2] == '/' && line[5] == '/' && line.compare(10, 3, " @ ") == 0 &&
           line.compare(21, kStampEnd.size(), kStampEnd) == 0;
}

}  // namespace

std::map<std::string, std::optional<std::string>> isolatedDaemonEnvironment(const std::filesystem::path& scratch) {
    return {
        {"HOME", scratch.string()},
        {"XDG_CONFIG_HOME", (scratch / "config").string()},
        {"XDG_DATA_HOME", (scratch / "data").string()},
        {"QUIBNET_HOME", std::nullopt},
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (scratch / "no-session-bus").string()},
        {"DISPLAY", std::nullopt},
        {"WAYLAND_DISPLAY", std::nullopt},
    };
}

std::vector<std::string> eventLines(const std::filesystem::path& log) {
    std::istringstream in(readFile(log));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (isEventLine(line)) {
            lines.push_back(std::move(line));
        }
    }
    return lines;
}

std::vector<std::string> eventTexts(const std::filesystem::path& log) {
    std::vector<std::string> texts = eventLines(log);
    for (std::string& text : texts) {
        text.erase(0, kStampChars);
    }
    return texts;
}

}  // namespace quibnet::test
