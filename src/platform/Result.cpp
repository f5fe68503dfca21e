#include "platform/Result.h"

#include <string.h>

namespace quibnet {
namespace {

// strerror_r comes in two forms: GNU's returns the text (in the buffer or a static one), the
// XSI one fills the buffer and returns 0. Whichever the C library declares picks its overload.
[[maybe_unused]] std::string textOf(const char* result, const char*, int) {
    return result;
}
[[maybe_unused]] std::string textOf(int result, const char* buffer, int code) {
    return result == 0 ? std::string(buffer) : "Unknown error " + std::to_string(code);
}

}  // namespace

std::string errnoText(int code) {
    char buffer[256] = {};
    return textOf(::strerror_r(code, buffer, sizeof buffer), buffer, code);
}

Error errnoError(int code) {
    return Error{errnoText(code), code};
}

Error errnoError(std::string_view what, int code) {
    std::string text(what);
    text += ": ";
    text += errnoText(code);
    return Error{std::move(text), code};
}

Error errnoError(std::string_view what, std::string_view object, int code) {
    std::string text(what);
    text += ' ';
    text += object;
    text += ": ";
    text += errnoText(code);
    return Error{std::move(text), code};
}

}  // namespace quibnet
