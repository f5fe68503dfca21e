#pragma once

#include <string.h>  // explicit_bzero

#include <string>
#include <utility>

namespace quibnet {

// A std::string for a password: its buffer (the whole capacity, so also what a shorter value
// left behind) is wiped when it goes, so the copy a request or a job record took does not stay in
// freed memory after its use. Moving keeps this (the moved-from object still wipes what stays in
// it). What a library copies out of it (libcurl's options) is that library's.
class SecretText : public std::string {
public:
    SecretText() = default;
    SecretText(const std::string& text) : std::string(text) {}        // NOLINT(google-explicit-constructor)
    SecretText(std::string&& text) : std::string(std::move(text)) {}  // NOLINT(google-explicit-constructor)
    SecretText(const char* text) : std::string(text) {}               // NOLINT(google-explicit-constructor)
    SecretText(std::string_view text) : std::string(text) {}          // NOLINT(google-explicit-constructor)
    SecretText(const SecretText&) = default;
    SecretText(SecretText&&) noexcept = default;
    SecretText& operator=(const SecretText&) = default;
    SecretText& operator=(SecretText&&) noexcept = default;
    using std::string::operator=;
    ~SecretText() { wipe(); }

    // Zeroes the buffer (the text keeps its length, as NULs); for a last use before it goes.
    void wipe() { explicit_bzero(data(), capacity()); }
};

// Wipes a plain string's buffer: for a clear text that cannot be a SecretText (a library's type).
inline void wipeText(std::string& text) {
    explicit_bzero(text.data(), text.capacity());
}

}  // namespace quibnet
