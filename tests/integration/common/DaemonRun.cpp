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
        // A daemon without RAS settings works in router/LAN mode and fetches its my-ip page at
        // once. Tests never reach outside this machine: every request to another host goes to a
        // loopback port nobody listens on (refused at once, and no name is even looked up),
        // while the tests' own loopback peers are reached directly.
        {"http_proxy", std::string(kRefusedProxy)},
        {"https_proxy", std::string(kRefusedProxy)},
        {"HTTPS_PROXY", std::string(kRefusedProxy)},
        {"ALL_PROXY", std::string(kRefusedProxy)},
        {"no_proxy", "127.0.0.1,localhost,::1"},
        {"NO_PROXY", "127.0.0.1,localhost,::1"},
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

std::unique_ptr<Process> startDaemon(const std::filesystem::path& scratch, const std::string& name,
                                     std::vector<std::string> args, std::optional<std::string> input) {
    args.insert(args.begin(), daemonPath().string());
    Process::Options options;
    options.argv = std::move(args);
    options.env = isolatedDaemonEnvironment(scratch);
    options.input = std::move(input);
    options.outFile = scratch / (name + ".out");
    options.errFile = scratch / (name + ".err");
    return std::make_unique<Process>(std::move(options));
}

}  // namespace quibnet::test
