/*
 * Maps between the stored language number and the list's selection, with a different fallback each
 * way: French when reading, English when nothing is selected.
 */
#include "config/MiscPage.h"

#include "base/SettingsKeys.h"
#include "base/StringTable.h"

namespace quibnet::config {

int languageEntryFor(int storedLanguage) {
    return storedLanguage == kLanguageFrench || storedLanguage == kLanguageEnglish ? storedLanguage : kLanguageFrench;
}

bool writeLanguageNow(const std::filesystem::path& settingsIni, int selection) {
    return keys::writeNumber(settingsIni, keys::kMiscLanguage, selection < 0 ? kLanguageEnglish : selection);
}

}  // namespace quibnet::config
