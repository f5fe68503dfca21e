/*
 * Judges what was typed into a field by its text alone, except for the program check, which asks
 * the file system. A web address is reduced to its authority and then passes through the server
 * check, which splits host from port and tests the two separately. Numbers count only when the
 * parse consumes the whole text, so trailing characters refuse them. The functions share no state
 * and may be called in any order.
 */
#include "config/FieldChecks.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include <sys/stat.h>
#include <unistd.h>

namespace quibnet::config {
namespace {

constexpr int kMaxPort = 65535;
constexpr unsigned kMaxColour = 0xFFFFFF;
constexpr std::string_view kDefaultColour = "-1";

bool isHostText(std::string_view host) {
    if (host.empty()) {
        return false;
    }
    // Bytes above 0x7F pass, so a host name in UTF-8 is accepted. A colon is not tested here: the
    // caller has already split the text at it.
    return std::none_of(host.begin(), host.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u <= ' ' || u == 0x7F || c == '/' || c == '\\' || c == '@' || c == '?' || c == '#';
    });
}

bool isPortText(std::string_view port) {
    if (port.empty() || port.size() > 5) {
        return false;
    }
    int value = 0;
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    // The lower bound refuses 0 and also a minus sign, which the signed parse would accept;
    // "65536" has five digits but fails the upper bound.
    return ec == std::errc() && end == port.data() + port.size() && value >= 1 && value <= kMaxPort;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
}

}  // namespace

bool isServerAddress(std::string_view text) {
    if (!text.empty() && text.front() == '[') {
        const std::size_t close = text.find(']');
        // A bracket never closed, or "[]" with nothing inside.
        if (close == std::string_view::npos || close == 1) {
            return false;
        }
        const std::string_view inside = text.substr(1, close - 1);
        const std::string_view rest = text.substr(close + 1);
        const bool v6 = std::all_of(inside.begin(), inside.end(), [](char c) {
            return std::isxdigit(static_cast<unsigned char>(c)) != 0 || c == ':' || c == '.';
        });
        // "[::1]:21" gives "::1" inside and ":21" after it, so "21" is tested as the port.
        return v6 && (rest.empty() || (rest.front() == ':' && isPortText(rest.substr(1))));
    }
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) {
        // An empty text ends here and is refused, so a field that may stay empty needs that case
        // handled by the caller.
        return isHostText(text);
    }
    if (text.find(':', colon + 1) != std::string_view::npos) {
        // Several colons: a bare IPv6 literal, all host.
        return std::all_of(text.begin(), text.end(), [](char c) {
            return std::isxdigit(static_cast<unsigned char>(c)) != 0 || c == ':' || c == '.';
        });
    }
    return isHostText(text.substr(0, colon)) && isPortText(text.substr(colon + 1));
}

bool isWebAddress(std::string_view text) {
    std::string_view rest;
    if (startsWithNoCase(text, "http://")) {
        rest = text.substr(7);
    } else if (startsWithNoCase(text, "https://")) {
        rest = text.substr(8);
    } else {
        return false;
    }
    // The whole text is scanned, so a blank in the path or query refuses the address too.
    if (std::any_of(text.begin(), text.end(), [](char c) {
            const auto u = static_cast<unsigned char>(c);
            return u <= ' ' || u == 0x7F;
        })) {
        return false;
    }
    // The authority ends at the path, the query or the fragment; credentials before an '@'.
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    // Done after the path is cut off, so an '@' in the path is not taken for credentials:
    // "a:b@host:80" leaves "host:80".
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        authority = authority.substr(at + 1);
    }
    return isServerAddress(authority);
}

bool isExecutableProgram(const std::filesystem::path& file) {
    struct stat st {};
    // The regular-file test matters because directories usually carry execute permission too.
    return !file.empty() && ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(file.c_str(), X_OK) == 0;
}

bool isFieldNumber(std::string_view text) {
    if (text.empty()) {
        return true;
    }
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && text.size() <= 6 && value <= kMaxFieldNumber;
}

bool isColourValue(std::string_view text) {
    // Compared before parsing, as the unsigned parse below refuses a minus sign.
    if (text == kDefaultColour) {
        return true;
    }
    if (text.empty() || text.size() > 8) {
        return false;
    }
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && value <= kMaxColour;
}

std::string cutToBytes(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) {
        return std::string(text);
    }
    // The text is longer than maxBytes here, so reading text[end] stays in range. With "aé" and a
    // limit of 2, the cut falls inside "é" and moves back to 1, leaving "a".
    std::size_t end = maxBytes;
    // Back to the start of the sequence the cut falls in: continuation bytes are 10xxxxxx.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    return std::string(text.substr(0, end));
}

}  // namespace quibnet::config
