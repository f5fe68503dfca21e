/*
 * Follows a typed phrase from the search window to opened pages: it is percent-encoded, put
 * wherever an engine's URL key has the #SEARCH# token, and the resulting addresses are opened on
 * worker threads. The fixture writes an engines file in a temporary directory, reads it back as
 * the window's list with the all-engines entry appended, and asks for the launches of one selected
 * index. That index is judged against the length of the list, so a test must pass a position that
 * fits the file it has just written. The last test replaces the real opener with a recording one
 * and relies on the launcher's destruction to know that its workers have finished.
 */
#include "web/EzSearch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/ProfileStore.h"
#include "base/StringTable.h"
#include "fakes/TestSupport.h"

namespace quibnet {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(EzSearch, EncodesEveryByteButAsciiLettersAndDigits) {
    struct Case {
        std::string phrase;
        std::string encoded;
    };
    // The NUL row builds its string with an explicit length of 3, because a plain literal would
    // end at the NUL and test just "a". Bytes from 0x80 up check that a signed char is not widened
    // to a negative number before it is turned into two hex digits.
    const Case cases[] = {
        {"a b", "a%20b"},
        {"a+b", "a%2Bb"},
        {"", ""},
        {"AZaz09", "AZaz09"},
        {"-_.~/?&=#%", "%2D%5F%2E%7E%2F%3F%26%3D%23%25"},
        {"\xE9t\xE9", "%E9t%E9"},                // a byte above 127 as its unsigned value
        {"\x7F\x80\xFF", "%7F%80%FF"},           // the edges around and above 127
        {"\xC3\xA9t\xC3\xA9", "%C3%A9t%C3%A9"},  // "été" typed in the window: its UTF-8 bytes
        {std::string("a\0b", 3), "a%00b"},
        {"\r\n\t", "%0D%0A%09"},
    };
    for (const Case& c : cases) {
        // The rows share one assertion, so the trace tells which phrase failed.
        SCOPED_TRACE(c.phrase);
        EXPECT_EQ(encodeSearchPhrase(c.phrase), c.encoded);
    }
}

// GoogleTest builds a new fixture object for each test, so a test begins with a path where no file
// exists yet and must write one or let the first load create it.
class EzSearchFile : public ::testing::Test {
protected:
    // Must stay declared before the path below, whose initialiser uses it: members are initialised
    // in declaration order.
    test::TempDir dir;
    std::filesystem::path file = dir / kSearchEnginesFileName;

    // The window's list: the engines, then the all-engines entry.
    std::vector<std::string> listOf(int language = kLanguageEnglish) {
        // Reading has a side effect: when the file is missing, this call creates the starter file
        // in the given language.
        std::vector<std::string> entries = loadSearchEngines(file, language);
        // Appended last, so its index equals the number of sections in the file: with three
        // engines and the file's own section it is 4.
        entries.push_back(tr(str::kAllSearchEngines, language));
        return entries;
    }
    // Reads the list again on each call, so a test may rewrite the file between two calls. The
    // list is asked for in English even after a French load; with the file already there, the
    // language changes just the label of the last entry, not the addresses.
    std::vector<std::string> openedUrls(std::size_t selected, const std::string& phrase) {
        std::vector<std::string> urls;
        for (const SearchLaunch& launch : searchLaunches(file, listOf(), selected, phrase)) {
            urls.push_back(launch.url);
        }
        return urls;
    }
};

TEST_F(EzSearchFile, TheTokenTakesTheEncodedPhraseEveryTimeAndAnEmptyPhraseLeavesNothing) {
    test::writeFile(file,
                    "[Twice]\r\nURL=http://e.test/?q=#SEARCH#&again=#SEARCH#\r\n"
                    "[Plain]\r\nURL=http://p.test/s/#SEARCH#/page\r\n[QuibSrch]\r\nInitialization=\r\n");
    EXPECT_THAT(openedUrls(0, "a b"), ElementsAre("http://e.test/?q=a%20b&again=a%20b"));
    // A raw plus sign in a query is commonly read as a blank, so it has to travel as %2B to reach
    // the engine as typed.
    EXPECT_THAT(openedUrls(1, "a+b"), ElementsAre("http://p.test/s/a%2Bb/page"));
    // The page still opens, with nothing where the phrase goes.
    EXPECT_THAT(openedUrls(1, ""), ElementsAre("http://p.test/s//page"));
}

// The range is chosen by position, not by name: whichever section stands last in the file is left
// out.
TEST_F(EzSearchFile, AllEnginesOpensEveryEngineButTheLastBeforeItself) {
    // The file's own section last, as the program writes it: A, B and C are opened.
    test::writeFile(file,
                    "[A]\r\nURL=http://a.test/#SEARCH#\r\n[B]\r\nURL=http://b.test/#SEARCH#\r\n"
                    "[C]\r\nURL=http://c.test/#SEARCH#\r\n[QuibSrch]\r\nInitialization=\r\n");
    // Fixes the indexes used below; if the list had another length, index 4 would no longer be the
    // all-engines entry.
    ASSERT_THAT(listOf(), ElementsAre("A", "B", "C", "QuibSrch", "All the search engines"));
    // Five entries with the last one selected: indexes 0, 1 and 2 are opened, 3 is the file's own
    // section and 4 is the selected entry itself.
    EXPECT_THAT(openedUrls(4, "x"), ElementsAre("http://a.test/x", "http://b.test/x", "http://c.test/x"));
    EXPECT_THAT(openedUrls(1, "x"), ElementsAre("http://b.test/x")) << "one engine selected: that one";

    // The file's own section first: it is "opened" (an empty address) and the last engine is not.
    test::writeFile(file,
                    "[QuibSrch]\r\nInitialization=\r\n[A]\r\nURL=http://a.test/#SEARCH#\r\n"
                    "[B]\r\nURL=http://b.test/#SEARCH#\r\n");
    // Three sections plus the all-engines entry make four, so index 3 selects them all and opens 0
    // and 1. B, at index 2, takes the place of the entry left out.
    const std::vector<SearchLaunch> launches = searchLaunches(file, listOf(), 3, "x");
    // Fatal on purpose, since the lines below index both elements.
    ASSERT_EQ(launches.size(), 2u);
    EXPECT_EQ(launches[0].engine, "QuibSrch");
    EXPECT_EQ(launches[0].url, "");
    EXPECT_EQ(launches[1].engine, "A");
    EXPECT_EQ(launches[1].url, "http://a.test/x");
}

// The first argument is the list length, the second the selected index. Selecting the last entry
// gives 0 up to length minus 3, another valid index gives just itself, and an index past the end
// gives nothing. Lengths 0 and 1 are tried because a bare length minus two would go below zero
// there.
TEST(EzSearch, SearchedEntriesFollowTheListLength) {
    EXPECT_THAT(searchedEntries(0, 0), IsEmpty());
    EXPECT_THAT(searchedEntries(1, 0), IsEmpty()) << "only the all-engines entry";
    EXPECT_THAT(searchedEntries(2, 1), IsEmpty()) << "fewer than three entries";
    EXPECT_THAT(searchedEntries(2, 0), ElementsAre(0u));
    EXPECT_THAT(searchedEntries(3, 2), ElementsAre(0u));
    EXPECT_THAT(searchedEntries(5, 4), ElementsAre(0u, 1u, 2u));
    EXPECT_THAT(searchedEntries(5, 5), IsEmpty()) << "no such entry";
}

// With no URL key there is no token to replace, so the phrase vanishes and the address is empty
// instead of being the phrase alone.
TEST_F(EzSearchFile, AnEngineWithoutUrlGivesAnEmptyAddress) {
    test::writeFile(file, "[NoUrl]\r\nNAME=nothing\r\n[QuibSrch]\r\nInitialization=\r\n");
    // Index 0 is the engine itself: the list also holds the file's own section and the all-engines
    // entry.
    EXPECT_THAT(openedUrls(0, "a b"), ElementsAre(""));
    // A section that does not exist gives the same answer as a section without the key.
    EXPECT_EQ(searchUrl(file, "NotThere", "x"), "");
}

// Guards against a list or an address remembered from the first load: names and URLs must both
// come from the file as it is now.
TEST_F(EzSearchFile, AReloadAfterEditingShowsTheNewEnginesAtOnce) {
    test::writeFile(file, "[A]\r\nURL=http://a.test/#SEARCH#\r\n[QuibSrch]\r\nInitialization=\r\n");
    ASSERT_THAT(loadSearchEngines(file, kLanguageEnglish), ElementsAre("A", "QuibSrch"));
    // Edited by hand: an engine renamed, one added in front, its own section kept last.
    test::writeFile(file,
                    "[New]\r\nURL=http://new.test/#SEARCH#\r\n[A2]\r\nURL=http://a2.test/#SEARCH#\r\n"
                    "[QuibSrch]\r\nInitialization=\r\n");
    EXPECT_THAT(loadSearchEngines(file, kLanguageEnglish), ElementsAre("New", "A2", "QuibSrch"));
    // Three sections put the all-engines entry at index 3, which opens 0 and 1.
    EXPECT_THAT(openedUrls(3, "q"), ElementsAre("http://new.test/q", "http://a2.test/q"));
}

TEST_F(EzSearchFile, AMissingFileBecomesTheStarterFileInTheUsersLanguage) {
    // This load writes the file as well as returning its names; the reads below depend on that.
    const std::vector<std::string> names = loadSearchEngines(file, kLanguageFrench);
    EXPECT_THAT(names, ElementsAre("DuckDuckGo", "Wikipedia", "OpenStreetMap", "Debian packages", "QuibSrch"));
    EXPECT_EQ(profile::readString(file, "Wikipedia", "URL", ""),
              "https://fr.wikipedia.org/w/index.php?search=#SEARCH#");
    EXPECT_EQ(profile::readString(file, "QuibSrch", "Initialization", "<none>"), "");
    // The all-engines entry opens the four engines, not the file's own section.
    EXPECT_THAT(openedUrls(5, "caf\xC3\xA9"), ElementsAre("https://duckduckgo.com/?q=caf%C3%A9",
                                                          "https://fr.wikipedia.org/w/index.php?search=caf%C3%A9",
                                                          "https://www.openstreetmap.org/search?query=caf%C3%A9",
                                                          "https://packages.debian.org/search?keywords=caf%C3%A9"));
    // In English, the encyclopaedia is the English one.
    const test::TempDir other;
    (void)loadSearchEngines(other / kSearchEnginesFileName, kLanguageEnglish);
    // The engine keeps the same name in both languages; the host inside its URL is what differs.
    EXPECT_EQ(profile::readString(other / kSearchEnginesFileName, "Wikipedia", "URL", ""),
              "https://en.wikipedia.org/w/index.php?search=#SEARCH#");
}

// The sample has a comment, bare LF line ends and no section of the program's own. Comparing the
// whole text shows that loading neither normalises the line ends nor adds that section.
TEST_F(EzSearchFile, AnExistingFileIsNeverRewritten) {
    test::writeFile(file, "; my engines\n[Only]\nURL=http://only.test/#SEARCH#\n");
    EXPECT_THAT(loadSearchEngines(file, kLanguageEnglish), ElementsAre("Only"));
    EXPECT_EQ(test::readFile(file), "; my engines\n[Only]\nURL=http://only.test/#SEARCH#\n");
}

// Records what was opened and on which thread; the launcher may call it from several at once.
class RecordingOpener final : public UrlOpener {
public:
    // Sets make the result independent of the order in which the workers run. They also merge
    // repeats, so a test must launch distinct addresses if it wants to see each one.
    void open(const std::string& url) override {
        std::lock_guard lock(mutex_);
        urls_.insert(url);
        // The system may reuse the id of a finished thread, so the size of this set does not prove
        // one worker per page; the test asks just whether the caller's id is in it.
        threads_.insert(std::this_thread::get_id());
    }
    // Returns a copy made under the lock, so the caller reads it without racing a worker.
    std::set<std::string> urls() const {
        std::lock_guard lock(mutex_);
        return urls_;
    }
    std::set<std::thread::id> threads() const {
        std::lock_guard lock(mutex_);
        return threads_;
    }

private:
    // Mutable because the const getters must lock it too.
    mutable std::mutex mutex_;
    std::set<std::string> urls_;
    std::set<std::thread::id> threads_;
};

TEST(SearchLauncher, OpensEachPageOnAWorkerOfItsOwn) {
    // Declared outside the block so that it outlives the launcher and the workers that call it.
    RecordingOpener opener;
    {
        SearchLauncher launcher(opener);
        launcher.Launch("http://a.test/x");
        launcher.Launch("http://b.test/x");
        // An empty address is passed on like another, which matches the engine without a URL
        // above.
        launcher.Launch("");
    }  // the launcher waits for its workers as it goes
    EXPECT_THAT(opener.urls(), ElementsAre("", "http://a.test/x", "http://b.test/x"));
    EXPECT_EQ(opener.threads().count(std::this_thread::get_id()), 0u) << "never on the window's thread";
}

}  // namespace
}  // namespace quibnet
