#pragma once

#include <string>

namespace quibnet {

// The text of a failed HTTP status for an event line and CHECKS.INI: "HTTP 404 (address not
// found on the server)" in the language.
inline constexpr const char* kHttpStatusLineFormat = "HTTP %ld (%s)";
std::string httpStatusText(long status, int language);
inline bool isHttpSuccess(long status) {
    return status >= 200 && status <= 299;
}

}  // namespace quibnet
