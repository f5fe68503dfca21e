#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "StringIds.h"  // generated from resources/strings.tsv: quibnet::str::k... constants

namespace quibnet {

// Language index: 0 French, 1 English. Every user-visible text is entry (base + language).
inline constexpr int kLanguageFrench = 0;
inline constexpr int kLanguageEnglish = 1;
inline constexpr int kDefaultLanguage = kLanguageEnglish;
// Each language's own name, at the position of its index: the language lists show them so.
inline constexpr std::array<std::string_view, 2> kLanguageNames = {"Français", "English"};

// The program's string table, compiled in from resources/strings.tsv. Ten entries per text:
// base = French, base + 1 = English, base + 2 .. base + 9 = "*" (room for more languages),
// except where a base carries a third text at base + 2. Two bases (str::kAboutMenuItem,
// str::kSocketsInitFailed) are single French entries used without the language index.
// Code asks for texts only through the str::k... constants, so a base the table lacks does not compile.
class StringTable {
public:
    static const StringTable& builtIn();

    ~StringTable();
    StringTable(const StringTable&) = delete;
    StringTable& operator=(const StringTable&) = delete;

    // Entry n itself, or nullptr when the table has no such entry.
    const std::string* entry(int n) const;
    // The text of a base in a language: entry (base + language). A language 2 .. 9 gives what the block
    // holds there (the third text at base + 2 where there is one, otherwise "*"); any other language
    // outside 0 and 1 gives "*". A French-only base gives its one text in every language. A base the
    // table lacks gives "".
    std::string_view text(StringId id, int language) const;
    // The third text of a base (entry base + 2), or "" when the base has none.
    std::string_view third(StringId id) const;
    bool hasBase(int base) const;
    // Every base of the table, ascending.
    const std::vector<int>& bases() const;

private:
    StringTable();
    struct Impl;
    std::unique_ptr<const Impl> impl_;
};

// Shorthand used everywhere: tr(str::kRasConnected, language).
inline std::string tr(StringId id, int language) {
    return std::string(StringTable::builtIn().text(id, language));
}

// tr of an entry with one %s, the text put in its place as it is: a % in the text stays a %.
// An entry without a %s is given unchanged.
std::string trWith(StringId id, int language, std::string_view text);

}  // namespace quibnet
