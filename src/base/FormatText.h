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

// The text without control characters, so that no text from the network can steer a terminal
// or the log's readers: C0 (CR and LF included) and DEL go, a tab becomes a space; valid UTF-8
// stays as it is, except the C1 controls U+0080 to U+009F, which go. A byte that is not part of
// valid UTF-8 is taken as Latin-1 (the likely charset of such a text): 0x80 to 0x9F, its C1
// controls, go, and the others become the same character in UTF-8.
std::string withoutControlCharacters(std::string_view text);

// Every occurrence of placeholder in text replaced by value, left to right; the inserted values
// are not searched again.
std::string replaceAll(std::string_view text, std::string_view placeholder, std::string_view value);

// NETWORK/DATETIME of CHECKS.INI: when the recorded address was found.
inline constexpr const char* kAddressChangeTimeFormat = "Le %02d/%02d/%04d @ %02d:%02d:%02d";
// The DATETIME record of a change found at local time t.
std::string formatAddressChangeTime(const CalendarTime& t);

}  // namespace quibnet
