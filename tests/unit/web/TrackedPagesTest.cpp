/*
 * Covers the tracked pages as the window shows and edits them: sections of the file become pages,
 * a page becomes a row of four texts, and rows are sorted by the column clicked. The title doubles
 * as the section name, which decides how titles are matched and which ones are refused. Rows need
 * the clock for its offset from UTC and a language for the texts that replace missing dates. The
 * file keeps its own order; sorting works on the rows in memory.
 */
#include "web/TrackedPages.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/ProfileStore.h"
#include "base/StringTable.h"
#include "fakes/FakeClock.h"
#include "fakes/TestSupport.h"

namespace quibnet {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class TrackedPagesTest : public ::testing::Test {
protected:
    test::TempDir dir;
    std::filesystem::path file = dir / kTrackedPagesFileName;
    test::FakeClock clock;

    // Reads the file again on each call, so it shows the effect of the edit just made. Like
    // another load, it creates the file when it is missing.
    std::vector<std::string> titles() {
        std::vector<std::string> out;
        for (const TrackedPage& page : loadTrackedPages(file)) {
            out.push_back(page.title);
        }
        return out;
    }
};

TEST_F(TrackedPagesTest, AMissingFileListsNothingThenItsOwnSection) {
    // Returns an empty list but creates the file as it does so, which is why the next load
    // differs.
    EXPECT_THAT(loadTrackedPages(file), IsEmpty());
    EXPECT_EQ(test::readFile(file), "[QuibTrak]\r\nInitialization=\r\n");
    // The program's own section is listed like a page, with an empty URL, so code that walks the
    // list must expect an entry without an address.
    const std::vector<TrackedPage> pages = loadTrackedPages(file);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].title, "QuibTrak");
    EXPECT_EQ(pages[0].url, "");
    EXPECT_EQ(trackRowOf(pages[0], clock, kLanguageEnglish).columns[3], "Not yet checked");
}

TEST_F(TrackedPagesTest, RowsShowLocalDatesTheNeverTextsAndTheErrorInPlaceOfTheLastCheck) {
    // Two hours ahead of UTC: 13:05:30 becomes 15:05:30 and 06:13:20 becomes 08:13:20. With an
    // offset of zero, a row showing UTC by mistake would pass.
    clock.setUtcOffsetMinutes(120);
    // 1718283930 is 2024-06-13 13:05:30 UTC; 1718000000 is 2024-06-10 06:13:20 UTC. The window
    // reads the keys in mixed case, as an older file may spell them.
    test::writeFile(file,
                    "[Checked]\r\nURL=http://a.test/\r\nError=0\r\nErrorMsg=OK\r\nLastCheck=1718283930\r\n"
                    "LastChange=1718000000\r\n"
                    "[Failing]\r\nURL=http://b.test/\r\nERROR=1\r\nERRORMSG=Could not resolve host: b.test\r\n"
                    "LASTCHECK=1718283930\r\nLASTCHANGE=1718000000\r\n"
                    "[New]\r\nURL=http://c.test/\r\n"
                    "[Zeros]\r\nURL=http://d.test/\r\nLASTCHECK=0\r\nLASTCHANGE=0\r\n");
    const std::vector<TrackedPage> pages = loadTrackedPages(file);
    // Fatal, because the loop indexes the expected rows by the page's position.
    ASSERT_EQ(pages.size(), 4u);
    struct Expected {
        const char* lastChange;
        const char* lastCheck;
    };
    // In the order of the file's sections. The second row has a valid last check, yet the error
    // text takes its place while its last change stays visible. In the last row a stored 0 means
    // the same as a missing key, not a date in 1970.
    const Expected english[] = {
        {"10/06/2024 @ 08:13:20", "13/06/2024 @ 15:05:30"},
        {"10/06/2024 @ 08:13:20", "Could not resolve host: b.test"},
        {"Not yet downloaded", "Not yet checked"},
        {"Not yet downloaded", "Not yet checked"},
    };
    for (std::size_t i = 0; i < pages.size(); ++i) {
        SCOPED_TRACE(pages[i].title);
        const TrackRow row = trackRowOf(pages[i], clock, kLanguageEnglish);
        EXPECT_EQ(row.title(), pages[i].title);
        EXPECT_EQ(row.url(), pages[i].url);
        EXPECT_EQ(row.columns[2], english[i].lastChange);
        EXPECT_EQ(row.columns[3], english[i].lastCheck);
    }
    // Index 2 is the page with nothing but a URL, so both date columns fall back to their texts.
    const TrackRow french = trackRowOf(pages[2], clock, kLanguageFrench);
    EXPECT_EQ(french.columns[2], "Pas encore téléchargée");
    EXPECT_EQ(french.columns[3], "Pas encore vérifiée");
    // The headings follow the indexes of the row's columns: 2 is the last change and 3 the last
    // check.
    EXPECT_THAT(trackHeadings(kLanguageFrench),
                ElementsAre("Site Web", "URL", "Dernière modification", "Dernière vérification"));
    EXPECT_THAT(trackHeadings(kLanguageEnglish), ElementsAre("Web Site", "URL", "Last change", "Last check"));
}

// With no check running the label stands alone, without a "(0)".
TEST_F(TrackedPagesTest, TheButtonCountsTheChecksRunning) {
    EXPECT_EQ(trackButtonText(0, kLanguageEnglish), "EZTrack");
    EXPECT_EQ(trackButtonText(0, kLanguageFrench), "EZTrack");
    EXPECT_EQ(trackButtonText(3, kLanguageEnglish), "EZTrack (3)");
    EXPECT_EQ(trackButtonText(12, kLanguageFrench), "EZTrack (12)");
}

TEST_F(TrackedPagesTest, AddingAnExistingTitleReplacesItsUrlAndKeepsTheRestRemovingDeletesTheSection) {
    ASSERT_TRUE(addTrackedPage(file, "News", "http://old.test/"));
    ASSERT_TRUE(addTrackedPage(file, "Other", "http://other.test/"));
    // Written straight to the file to stand for the results of an earlier check, so the test can
    // see whether a new URL wipes them.
    profile::writeString(file, "News", "CHECKSUM", "0123456789abcdef0123456789abcdef");
    profile::writeString(file, "News", "LASTCHANGE", "1718000000");

    ASSERT_TRUE(addTrackedPage(file, "news", "http://new.test/")) << "names match without regard to case";
    // The section keeps the spelling and the place it was first given; "news" neither renames it
    // nor adds a second one.
    EXPECT_THAT(titles(), ElementsAre("News", "Other"));
    EXPECT_EQ(profile::readString(file, "News", "URL", ""), "http://new.test/");
    EXPECT_EQ(profile::readString(file, "News", "CHECKSUM", ""), "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(profile::readString(file, "News", "LASTCHANGE", ""), "1718000000");

    ASSERT_TRUE(removeTrackedPage(file, "News"));
    EXPECT_THAT(titles(), ElementsAre("Other"));
    // The default comes back, so the key went with its section instead of being left empty.
    EXPECT_EQ(profile::readString(file, "News", "CHECKSUM", "<gone>"), "<gone>");
    EXPECT_TRUE(isTrackedPage(file, "OTHER"));
    EXPECT_FALSE(isTrackedPage(file, "News"));
}

// Trimming takes blanks and tabs from both ends and keeps those inside, as in "Le Monde".
TEST_F(TrackedPagesTest, TitlesLoseTheirBlanksAndABracketIsRefused) {
    EXPECT_EQ(trackTitleOf("  Le Monde \t"), "Le Monde");
    // A title made of blanks becomes empty, which addTrackedPage refuses below.
    EXPECT_EQ(trackTitleOf(" \t "), "");
    // Dots and slashes pass unchanged, as the title serves as a section name in the file.
    EXPECT_EQ(trackTitleOf("../../.bashrc"), "../../.bashrc");
    // A closing bracket would end the section header early, so "[a]b]" would be read back under
    // another name.
    EXPECT_TRUE(titleHasBracket("a]b"));
    EXPECT_FALSE(titleHasBracket("a/b\\c:*?\"<>|"));
    // What a section header cannot hold is refused by the file, never written half.
    EXPECT_FALSE(addTrackedPage(file, "a]b", "http://a.test/"));
    // An empty title is refused by the return value alone; the caller has to look at it.
    EXPECT_FALSE(addTrackedPage(file, "", "http://a.test/"));
}

std::vector<std::string> column0(const std::vector<TrackRow>& rows) {
    std::vector<std::string> out;
    for (const TrackRow& row : rows) {
        out.push_back(row.columns[0]);
    }
    return out;
}

// Texts are compared as bytes, without regard to language or case, and the sort must be stable for
// the third part to hold.
TEST(TrackSort, SortsByteByByteAndTheDirectionFollowsTheClicks) {
    auto row = [](std::string title, std::string url) {
        TrackRow r;
        r.columns[0] = std::move(title);
        r.columns[1] = std::move(url);
        return r;
    };
    // The accented title starts with byte 0xC3, which is 195 as unsigned and sorts last; as a
    // signed char it would be negative and come first.
    std::vector<TrackRow> rows = {row("beta", "http://2"), row("\xC3\xA9t\xC3\xA9", "http://1"),
                                  row("Alpha", "http://3"), row("alpha", "http://1")};
    // Bytes as unsigned: capitals before small letters, UTF-8 sequences after both.
    sortTrackRows(rows, 0, false);
    EXPECT_THAT(column0(rows), ElementsAre("Alpha", "alpha", "beta", "\xC3\xA9t\xC3\xA9"));
    // Descending is the exact reverse here because the four titles all differ.
    sortTrackRows(rows, 0, true);
    EXPECT_THAT(column0(rows), ElementsAre("\xC3\xA9t\xC3\xA9", "beta", "alpha", "Alpha"));
    // Equal texts keep the order they had.
    sortTrackRows(rows, 1, false);
    EXPECT_THAT(column0(rows), ElementsAre("\xC3\xA9t\xC3\xA9", "alpha", "beta", "Alpha"));

    // click returns true for descending. The direction flips when the same column is clicked again
    // and is kept when the column changes, so the sequence 0, 0, 2, 2 gives descending, ascending,
    // ascending, descending.
    TrackSortOrder order;
    EXPECT_TRUE(order.click(0)) << "a first click sorts descending";
    EXPECT_FALSE(order.click(0)) << "the same column again: ascending";
    EXPECT_FALSE(order.click(2)) << "another column keeps the direction";
    EXPECT_TRUE(order.click(2));
    EXPECT_EQ(order.lastColumn(), 2);
}

}  // namespace
}  // namespace quibnet
