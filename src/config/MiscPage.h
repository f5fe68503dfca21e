#pragma once

#include <filesystem>

// The Misc page's language list: the entry a stored LANGUAGE selects, and the write that
// follows every change of the list at once (before the page is saved, and also when the sheet is
// then cancelled), so the next page shown takes the new language.
namespace quibnet::config {

// Entry 0 or 1 by the stored index; any other value selects entry 0 ("Français").
int languageEntryFor(int storedLanguage);
// Writes the list's new selection as LANGUAGE: the index, 1 when nothing is selected.
// False when the file could not be written.
bool writeLanguageNow(const std::filesystem::path& settingsIni, int selection);

}  // namespace quibnet::config
