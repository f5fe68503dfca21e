#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/WorkerSet.h"
#include "platform/UrlOpener.h"

namespace quibnet {

// QUIBSRCH.TXT in the app folder: one section per search engine, named as the engine is listed,
// whose key URL is the engine's result page with "#SEARCH#" where the encoded phrase goes; and
// the file's own section QuibSrch (key Initialization, empty), expected last: the all-engines
// entry leaves out the last engine of the list.
inline constexpr const char* kSearchEnginesFileName = "QUIBSRCH.TXT";
inline constexpr std::string_view kSearchUrlKey = "URL";
inline constexpr std::string_view kSearchPhraseToken = "#SEARCH#";
inline constexpr std::string_view kSearchOwnSection = "QuibSrch";
inline constexpr std::string_view kSearchOwnKey = "Initialization";
// The room of the classic section list: names beyond it are not listed.
inline constexpr std::size_t kSearchSectionBytes = 26000;

// An engine of the starter file: a general web search, an encyclopaedia (in the user's
// language), a map and a package search.
struct StarterEngine {
    std::string_view name;
    std::string_view frenchUrl;
    std::string_view englishUrl;
};
const std::vector<StarterEngine>& starterEngines();

// Loading the engines: the section names of the file, in file order. A missing file is first
// written as the starter file (the starter engines, then the QuibSrch section), so a new user
// has engines to try at once and an example of the format to edit; one that cannot be written
// lists nothing.
std::vector<std::string> loadSearchEngines(const std::filesystem::path& file, int language);

// The phrase as it goes into a result page's address: ASCII letters and digits as they are,
// every other byte as '%' and its value in two uppercase hexadecimal digits ("a b" "a%20b",
// "a+b" "a%2Bb", the byte 0xE9 "%E9"; the UTF-8 "é" is two bytes, "%C3%A9").
std::string encodeSearchPhrase(std::string_view phrase);

// The result page of one engine: its URL (at most 259 characters, "" when it has none) with
// every "#SEARCH#" replaced by the encoded phrase.
std::string searchUrl(const std::filesystem::path& file, std::string_view engine, std::string_view encodedPhrase);

// The entries of the window's list that a search opens, the list being the engines followed by
// the all-engines entry: the selected one; for the all-engines entry (the last), the entries
// from the first up to, but not including, the last two (entryCount - 2 of them; none with
// fewer than three entries). Empty when selected is not an entry.
std::vector<std::size_t> searchedEntries(std::size_t entryCount, std::size_t selected);

// The engines a search of the list entry `selected` opens (the list as the window holds it:
// engines, then the all-engines entry), with the result page of each, in list order.
struct SearchLaunch {
    std::string engine;
    std::string url;
};
std::vector<SearchLaunch> searchLaunches(const std::filesystem::path& file, const std::vector<std::string>& entries,
                                         std::size_t selected, std::string_view phrase);

// The launch workers: each result page is opened on a worker of its own, all at once, and
// nothing comes back. The destructor waits for the workers still running.
class SearchLauncher {
public:
    explicit SearchLauncher(UrlOpener& opener) : opener_(opener) {}
    SearchLauncher(const SearchLauncher&) = delete;
    SearchLauncher& operator=(const SearchLauncher&) = delete;

    void Launch(std::string url);
    std::size_t running() const { return workers_.running(); }

private:
    UrlOpener& opener_;
    WorkerSet workers_;  // last: the workers end before the opener reference goes
};

}  // namespace quibnet
