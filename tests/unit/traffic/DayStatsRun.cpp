/*
 * Reads an app directory's daily files back strictly, so tests can compare them key by key. A
 * malformed .LOG file clears allParse and adds no values; a missing folder gives an empty result
 * that still counts as parsed.
 */
#include "DayStatsRun.h"

#include <regex>
#include <string_view>

#include "fakes/TestSupport.h"

namespace quibnet::test {

DayFiles readDayFiles(const std::filesystem::path& appDir) {
    static const std::regex kWholeFile(R"(^\[LOG\]\r\n([DU](0[0-9]|1[0-9]|2[0-3])=[0-9]+\r\n)*$)");
    DayFiles out;
    const std::filesystem::path folder = appDir / kDayLogFolderName;
    if (!std::filesystem::is_directory(folder)) {
        return out;
    }
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // Has to come before the .LOG test, which would list these leftovers as stray files.
        if (name.size() > 4 && name.ends_with(".tmp") && name.front() == '.') {
            continue;  // a write the kill interrupted; the file it was to replace is whole
        }
        if (!name.ends_with(".LOG")) {
            out.strayFiles.push_back(name);
            continue;
        }
        const std::string text = readFile(entry.path());
        if (!std::regex_match(text, kWholeFile)) {
            out.allParse = false;
            continue;
        }
        std::string_view rest(text);
        rest.remove_prefix(rest.find('\n') + 1);
        while (!rest.empty()) {
            // The pattern has already ensured a CR LF and an equals sign in each line; with a
            // looser one, find could return npos and break the arithmetic below.
            const std::size_t end = rest.find("\r\n");
            const std::string_view line = rest.substr(0, end);
            const std::size_t eq = line.find('=');
            const std::string key(line.substr(0, eq));
            out.values[name][key] = std::string(line.substr(eq + 1));
            out.order[name].push_back(key);
            rest.remove_prefix(end + 2);
        }
    }
    return out;
}

}  // namespace quibnet::test
