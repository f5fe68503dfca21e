#pragma once

// What the fuzz targets share: the failure of an invariant (an abort, so that the driver or
// libFuzzer saves the input), the character count the cut texts are measured in, and a reader
// that takes a target's parameters from the front of its input.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace quibnet::fuzz {

[[noreturn]] inline void fail(const char* what, std::string_view detail = {}) {
    constexpr std::size_t kShownBytes = 200;
    std::string shown;
    for (const char c : detail.substr(0, kShownBytes)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            shown += c;
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            shown += escaped;
        }
    }
    std::fprintf(stderr, "fuzz: %s [%s]%s\n", what, shown.c_str(), detail.size() > kShownBytes ? "..." : "");
    std::abort();
}

inline void check(bool ok, const char* what, std::string_view detail = {}) {
    if (!ok) {
        fail(what, detail);
    }
}

// Characters as the program's cuts count them: every byte that is not a UTF-8 continuation byte.
inline std::size_t utf8Chars(std::string_view text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Whether text may end here without cutting a UTF-8 sequence in two: at its end, or before a
// byte that is not a continuation byte.
inline bool cutsCleanly(std::string_view whole, std::size_t at) {
    return at >= whole.size() || (static_cast<unsigned char>(whole[at]) & 0xC0) != 0x80;
}

// The input read from its front: fixed-size parameters, then what is left. Past the end every
// number is 0 and every piece is empty, so any input is a valid one.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : rest_(reinterpret_cast<const char*>(data), size) {}

    std::uint8_t byte() {
        if (rest_.empty()) {
            return 0;
        }
        const auto value = static_cast<std::uint8_t>(rest_.front());
        rest_.remove_prefix(1);
        return value;
    }
    // Little-endian, as the datagram framing of the netlink targets writes its lengths.
    std::uint64_t number(std::size_t bytes) {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < bytes; ++i) {
            value |= std::uint64_t{byte()} << (8 * i);
        }
        return value;
    }
    std::string_view take(std::size_t n) {
        const std::string_view piece = rest_.substr(0, n);
        rest_.remove_prefix(piece.size());
        return piece;
    }
    std::string_view rest() const { return rest_; }
    bool empty() const { return rest_.empty(); }

private:
    std::string_view rest_;
};

}  // namespace quibnet::fuzz
