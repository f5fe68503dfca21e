#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace quibnet {

// An error crossing a module boundary: the text is ready for an event line (already in the
// platform's words, e.g. strerror), the code is the platform's number where there is one.
struct Error {
    std::string text;
    int code = 0;
};

// The platform's text of an errno value (strerror_r's, so any thread may ask): "No such file or
// directory" for ENOENT, "Unknown error N" for a value the system has no text for.
std::string errnoText(int code);
// An errno value as an Error: its text and the value as the code.
Error errnoError(int code);
// The same after what failed: "what: text".
Error errnoError(std::string_view what, int code);
// The same after what failed and on what: "what object: text". The object is a view so that
// a path's c_str() goes in without a copy made between the failed call and the read of errno.
Error errnoError(std::string_view what, std::string_view object, int code);

// Value or error. Errors are values at module boundaries; no exception crosses them.
template <class T>
class Result {
public:
    Result(T value) : state_(std::move(value)) {}      // NOLINT(google-explicit-constructor)
    Result(Error error) : state_(std::move(error)) {}  // NOLINT(google-explicit-constructor)

    [[nodiscard]] bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const Error& error() const { return std::get<1>(state_); }

private:
    std::variant<T, Error> state_;
};

template <>
class Result<void> {
public:
    Result() = default;
    Result(Error error) : error_(std::move(error)), ok_(false) {}  // NOLINT(google-explicit-constructor)

    [[nodiscard]] bool ok() const { return ok_; }
    explicit operator bool() const { return ok_; }
    const Error& error() const { return error_; }

private:
    Error error_;
    bool ok_ = true;
};

}  // namespace quibnet
