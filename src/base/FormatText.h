#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/Clock.h"

namespace quibnet {

// printf into a string of exactly the text's length; "" when the format cannot be applied.
template <class... Args>
std::string formatText(const char* format, Args... args) {
    const int size = std::snprintf(nullptr, 0, format, args...);
    if (size <= 0) {
        return {};
    }
    std::string out(static_cast<std::size_t>(size) + 1, '\0');
    std::snprintf(out.data(), out.size(), format, args...);
    out.resize(static_cast<std::size_t>(size));
    return out;
}

// At most maxChars characters (UTF-8 code points) of text, never cutting one in two.
std::string cutToChars(std::string_view text, std::size_t maxChars);

// NETWORK/DATETIME of CHECKS.INI: when the recorded address was found.
inline constexpr const char* kAddressChangeTimeFormat = "Le %02d/%02d/%04d @ %02d:%02d:%02d";
// The DATETIME record of a change found at local time t.
std::string formatAddressChangeTime(const CalendarTime& t);

}  // namespace quibnet
