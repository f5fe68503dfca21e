#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

// What a configuration page accepts in a field before it writes it. A value that fails here is
// refused when the page is left, with a message naming the field: nothing is written for it, so
// a typing slip never turns into a notification that silently fails later.
namespace quibnet::config {

// "host" or "host:port" ("[v6address]" or "[v6address]:port" for an IPv6 literal; a bare IPv6
// literal, with several colons, is all host), the port a number from 1 to 65535: the form the
// mail, FTP and whois clients take. The host holds no blank, slash, '@' or control character.
bool isServerAddress(std::string_view text);

// An absolute http:// or https:// address with a host (scheme in any case).
bool isWebAddress(std::string_view text);

// An existing regular file the user may execute (symbolic links followed).
bool isExecutableProgram(const std::filesystem::path& file);

// The decimal digits of a whole number from 0 to kMaxFieldNumber (delays and schedules); an
// empty text counts as 0, as the readers of those keys take it.
inline constexpr unsigned kMaxFieldNumber = 999999;
bool isFieldNumber(std::string_view text);

// A colour as the look page stores it: "-1" (the built-in colour) or the decimal value of a
// 0x00BBGGRR colour, 0 to 16777215.
bool isColourValue(std::string_view text);

// At most maxBytes bytes of text, never cutting a UTF-8 sequence in two: what a settings read
// gives back of a longer value, so the page saves what it will read.
std::string cutToBytes(std::string_view text, std::size_t maxBytes);

}  // namespace quibnet::config
