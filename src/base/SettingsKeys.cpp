#include "base/SettingsKeys.h"

#include "base/ProfileStore.h"

namespace quibnet::keys {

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
