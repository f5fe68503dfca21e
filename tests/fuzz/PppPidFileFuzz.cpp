// Fuzz target for what pppd leaves in its run folder: the text of a ppp-LINKNAME.pid file (the pid
// the dial-up layer signals and the interface it reads counters of) and the file's name.
#include <sys/types.h>

#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "platform/linux/InterfaceStatistics.h"
#include "platform/linux/PppDialer.h"

namespace {

using namespace quibnet;
using fuzz::check;

std::string_view trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The positive decimal pid a line holds, by a reading of our own.
std::optional<long long> positivePid(std::string_view line) {
    if (line.empty() || line.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    long long value = 0;
    for (const char c : line) {
        value = value * 10 + (c - '0');
        if (value > INT_MAX) {
            return std::nullopt;
        }
    }
    if (value == 0) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::size_t firstEnd = text.find('\n');
    const std::optional<long long> expected = positivePid(trimmed(text.substr(0, firstEnd)));

    const std::optional<PppPidFile> file = parsePppPidFile(text);
    check(file.has_value() == expected.has_value(), "a pid taken or refused against the first line", text);
    if (file) {
        check(file->pid > 0 && file->pid == *expected, "the pid is not the first line's number", text);
        if (!file->interfaceName.empty()) {
            check(isValidInterfaceName(file->interfaceName), "an interface name unsafe in a sysfs path",
                  file->interfaceName);
            const std::string_view rest = firstEnd == std::string_view::npos ? "" : text.substr(firstEnd + 1);
            check(file->interfaceName == trimmed(rest.substr(0, rest.find('\n'))),
                  "the interface is not the second line", file->interfaceName);
        }
    }

    // The name of the file and the link name it carries, both ways.
    if (const std::optional<std::string> link = linkNameOfPidFile(text)) {
        check(!link->empty() && pppPidFileName(*link) == text, "a link name that does not give its file back", text);
    }
    if (!text.empty()) {
        check(linkNameOfPidFile(pppPidFileName(text)) == std::string(text), "a file name that loses its link", text);
    }
    return 0;
}
