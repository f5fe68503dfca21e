#include "base/SettingsKeys.h"

#include <algorithm>
#include <cctype>

#include "base/ProfileStore.h"

namespace quibnet::keys {
namespace {

bool equalsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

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
