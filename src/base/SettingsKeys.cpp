/*
 * Checks values against the key table, compares keys, and passes reads and writes to the profile
 * store with the section, name and default that a Key carries. Nothing is kept between calls. The
 * write functions do not call acceptsValue, so checking a value is a separate step before them.
 */
#include "base/SettingsKeys.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "base/ProfileStore.h"

namespace quibnet::keys {
namespace {

bool equalsNoCase(std::string_view a, std::string_view b) {
    // The sizes are compared first because std::equal walks b for as many characters as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

bool acceptsValue(const Key& key, std::string_view value) {
    if (value.find_first_of("\r\n") != std::string_view::npos) {
        return false;
    }
    if (key.kind == ValueKind::Text) {
        return true;
    }
    // As the file holds numbers: decimal, no blanks, no '+', no hexadecimal.
    long long number = 0;
    const char* begin = value.data();
    const char* end = begin + value.size();
    const auto [ptr, ec] = std::from_chars(begin, end, number);
    // from_chars stops at the first character that is not a digit, so "12abc" fails on ptr == end.
    // Parsing into a long long lets "2147483648" reach the range test and fail there instead of
    // wrapping.
    return !value.empty() && ec == std::errc() && ptr == end && number >= key.minValue && number <= key.maxValue;
}

bool sameKey(const Key& a, const Key& b) {
    return a.store == b.store && equalsNoCase(a.section, b.section) && equalsNoCase(a.name, b.name);
}

bool isProtected(const Key& key) {
    return std::any_of(kProtectedKeys.begin(), kProtectedKeys.end(),
                       [&](const Key& password) { return sameKey(password, key); });
}

std::string numberedKey(const Key& key, unsigned index) {
    return std::string(key.name) + std::to_string(index);
}

std::string readText(const std::filesystem::path& file, const Key& key) {
    return profile::readString(file, key.section, key.name, key.defaultText);
}

int readNumber(const std::filesystem::path& file, const Key& key) {
    return profile::readInt(file, key.section, key.name, key.defaultInt);
}

bool write(const std::filesystem::path& file, const Key& key, std::string_view value) {
    return profile::writeString(file, key.section, key.name, value);
}

bool writeNumber(const std::filesystem::path& file, const Key& key, int value) {
    return write(file, key, std::to_string(value));
}

}  // namespace quibnet::keys
