/*
 * Turns a chosen list entry and a typed phrase into result page addresses, and opens an address on
 * a worker. searchLaunches encodes the phrase once, lets searchedEntries pick the entries and
 * builds each address through searchUrl. The engine file is read again at each of these calls and
 * no copy is kept here, so the entries passed in have to be names that are still sections of the
 * file. Opening is a separate step: the caller hands each address to SearchLauncher.
 */
#include "web/EzSearch.h"

#include <system_error>
#include <utility>

#include "base/FormatText.h"
#include "base/ProfileStore.h"
#include "base/StringTable.h"

namespace quibnet {
namespace {

bool isAsciiAlphanumeric(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

constexpr char kUpperHexDigits[] = "0123456789ABCDEF";

// Written key by key through the profile store, each write a whole new file: the sections come
// in the order written, the file's own section last.
bool writeStarterFile(const std::filesystem::path& file, int language) {
    bool written = true;
    for (const StarterEngine& engine : starterEngines()) {
        const std::string_view url = language == kLanguageFrench ? engine.frenchUrl : engine.englishUrl;
        // The write stands before the && so that one failed write does not skip the engines after
        // it; the result is true only if each write succeeded.
        written = profile::writeString(file, engine.name, kSearchUrlKey, url) && written;
    }
    return profile::writeString(file, kSearchOwnSection, kSearchOwnKey, "") && written;
}

}  // namespace

const std::vector<StarterEngine>& starterEngines() {
    static const std::vector<StarterEngine> engines = {
        {"DuckDuckGo", "https://duckduckgo.com/?q=#SEARCH#", "https://duckduckgo.com/?q=#SEARCH#"},
        {"Wikipedia", "https://fr.wikipedia.org/w/index.php?search=#SEARCH#",
         "https://en.wikipedia.org/w/index.php?search=#SEARCH#"},
        {"OpenStreetMap", "https://www.openstreetmap.org/search?query=#SEARCH#",
         "https://www.openstreetmap.org/search?query=#SEARCH#"},
        {"Debian packages", "https://packages.debian.org/search?keywords=#SEARCH#",
         "https://packages.debian.org/search?keywords=#SEARCH#"},
    };
    return engines;
}

std::vector<std::string> loadSearchEngines(const std::filesystem::path& file, int language) {
    std::error_code error;
    // The error_code overload reports a failed lookup instead of throwing. A file that exists but
    // is empty is left as it is.
    if (!std::filesystem::exists(file, error)) {
        (void)writeStarterFile(file, language);
    }
    return profile::sectionNames(file, kSearchSectionBytes);
}

std::string encodeSearchPhrase(std::string_view phrase) {
    std::string encoded;
    encoded.reserve(phrase.size() * 3);
    for (const char c : phrase) {
        // A plain char may be signed, and a negative value shifted right would index before the
        // digit table. As unsigned, 0xE9 gives digits 14 and 9, "E9".
        const auto byte = static_cast<unsigned char>(c);
        if (isAsciiAlphanumeric(byte)) {
            encoded.push_back(c);
        } else {
            encoded.push_back('%');
            encoded.push_back(kUpperHexDigits[byte >> 4]);
            encoded.push_back(kUpperHexDigits[byte & 0x0F]);
        }
    }
    return encoded;
}

std::string searchUrl(const std::filesystem::path& file, std::string_view engine, std::string_view encodedPhrase) {
    // An encoded phrase holds no '#', so the inserted text can never form the token itself.
    return replaceAll(profile::readString(file, engine, kSearchUrlKey, ""), kSearchPhraseToken, encodedPhrase);
}

std::vector<std::size_t> searchedEntries(std::size_t entryCount, std::size_t selected) {
    if (selected >= entryCount) {
        return {};
    }
    if (selected + 1 < entryCount) {
        return {selected};
    }
    std::vector<std::size_t> entries;
    // Written as i + 2 because entryCount - 2 would wrap around for a list of one. With the
    // starter file the list has 6 entries (four engines, QuibSrch, all-engines): selecting 5 gives
    // 0 to 3.
    for (std::size_t i = 0; i + 2 < entryCount; ++i) {
        entries.push_back(i);
    }
    return entries;
}

std::vector<SearchLaunch> searchLaunches(const std::filesystem::path& file, const std::vector<std::string>& entries,
                                         std::size_t selected, std::string_view phrase) {
    const std::string encoded = encodeSearchPhrase(phrase);
    std::vector<SearchLaunch> launches;
    for (const std::size_t entry : searchedEntries(entries.size(), selected)) {
        launches.push_back(SearchLaunch{entries[entry], searchUrl(file, entries[entry], encoded)});
    }
    return launches;
}

void SearchLauncher::Launch(std::string url) {
    workers_.start([this, url = std::move(url)](std::stop_token) { opener_.open(url); });
}

}  // namespace quibnet
