#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "base/EventLog.h"

namespace quibnet::test {

// The texts of the event list from line `from` on, without their "dd/mm/yyyy @ hh:mm:ss : "
// stamps. Read on the engine thread, or once the workers that add lines have ended.
inline std::vector<std::string> eventTexts(const EventLog& log, std::size_t from = 0) {
    constexpr std::size_t kStampLength = 24;
    std::vector<std::string> out;
    const auto& lines = log.lines();
    for (std::size_t i = from; i < lines.size(); ++i) {
        out.push_back(lines[i].substr(kStampLength));
    }
    return out;
}

}  // namespace quibnet::test
