#pragma once

#include <cstdio>
#include <string>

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

}  // namespace quibnet
