/*
 * Takes one tracked page through a whole check: its URL is read from the file, the page is
 * downloaded, reduced to a digest and a size, compared with the stored values and written back to
 * its section. The outcome is Good or Failed when something is stored, and Stopped or Dropped when
 * the file is left alone. The file carries the state from one check to the next, so the order of
 * the checks inside a test matters. A hook on the fake HTTP acts during the request, which lets a
 * test stop the check or edit the file between the reading of the URL and the writing of the
 * result.
 */
#include "web/TrackCheck.h"

#include <gtest/gtest.h>

#include <string>

#include "base/ProfileStore.h"
#include "base/StringTable.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeHttp.h"
#include "fakes/TestSupport.h"
#include "web/MD5.h"
#include "web/TrackedPages.h"

namespace quibnet {
namespace {

using test::FakeHttp;
using Kind = TrackCheckOutcome::Kind;

TEST(TrackedCopy, IsTheDigestAndSizeOfEachLineFollowedByCrLf) {
    struct Case {
        std::string page;
        std::string copy;  // what the classic copy held
    };
    // An LF ends a line and each line is counted with CR LF, so "a\nb" becomes two lines of three
    // bytes, size 6. "a" and "a\n" give the same copy: a missing final line break is not seen as a
    // change. An empty page has no line at all and size 0.
    const Case cases[] = {
        {"", ""},
        {"a", "a\r\n"},
        {"a\n", "a\r\n"},
        {"a\nb", "a\r\nb\r\n"},
        {"a\r\nb\r\n", "a\r\r\nb\r\r\n"},  // a CR before the LF is part of the line
        {"\n\n", "\r\n\r\n"},
        {"<p>\xC3\xA9t\xC3\xA9</p>\n\n<p>x</p>", "<p>\xC3\xA9t\xC3\xA9</p>\r\n\r\n<p>x</p>\r\n"},
        {"no\rbreak", "no\rbreak\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        const TrackedCopy copy = trackedCopyOf(c.page);
        // The expected text is hashed with CMD5 itself, so this checks the line rule and leaves
        // the algorithm to its own tests.
        EXPECT_EQ(copy.checksum, CMD5::digestOf(c.copy));
        EXPECT_EQ(copy.size, c.copy.size());
    }
}

class TrackCheckTest : public ::testing::Test {
protected:
    test::TempDir dir;
    std::filesystem::path file = dir / kTrackedPagesFileName;
    test::FakeClock clock;
    FakeHttp http;

    // Stores a URL and no results, so the first check in a test meets a page that was never
    // downloaded. A failed assertion here keeps the test body from running.
    void SetUp() override { ASSERT_TRUE(addTrackedPage(file, "Page", "http://page.test/")); }

    // The default stop token has no stop state behind it, so such a check cannot be stopped.
    TrackCheckOutcome check(const std::string& title = "Page", int language = kLanguageEnglish,
                            std::stop_token stop = {}) {
        return CheckTrackedPage(file, title, language, http, clock, stop);
    }
    std::string key(std::string_view name, const std::string& title = "Page") {
        return profile::readString(file, title, name, "<none>");
    }
    // Seconds as decimal text, the form the stored times have, so the two compare as strings.
    std::string now() { return std::to_string(clock.nowSeconds()); }
};

TEST_F(TrackCheckTest, ANewPageThenUnchangedThenChangedThenChangedAtTheSameSize) {
    // A new page: its first good download is a change.
    http.queue(FakeHttp::answer(200, "<html>\nfirst\n</html>\n"));
    TrackCheckOutcome outcome = check();
    EXPECT_EQ(outcome.kind, Kind::Good);
    EXPECT_TRUE(outcome.changed);
    // Fatal, because the next line indexes the request.
    ASSERT_EQ(http.requests().size(), 1u);
    EXPECT_EQ(http.requests()[0].url, "http://page.test/");
    EXPECT_EQ(key("ERROR"), "0");
    EXPECT_EQ(key("ERRORMSG"), "OK");
    EXPECT_EQ(key("CHECKSUM"), CMD5::digestOf("<html>\r\nfirst\r\n</html>\r\n"));
    // The size counts CR LF after each line: 6+2, 5+2 and 7+2 give 24, although the answer itself
    // has 21 bytes.
    EXPECT_EQ(key("PAGESIZE"), "24");
    // Kept as a value, since the clock moves on before it is compared again.
    const std::string firstCheck = now();
    EXPECT_EQ(key("LASTCHECK"), firstCheck);
    EXPECT_EQ(key("LASTCHANGE"), firstCheck);

    // Unchanged: only the last check moves.
    clock.advance(60'000);
    http.queue(FakeHttp::answer(200, "<html>\nfirst\n</html>\n"));
    outcome = check();
    EXPECT_FALSE(outcome.changed);
    EXPECT_EQ(key("LASTCHECK"), now());
    // Still the first time although the clock has moved, which tells "kept" from "written again".
    EXPECT_EQ(key("LASTCHANGE"), firstCheck);

    // Text and size change: a change.
    clock.advance(60'000);
    http.queue(FakeHttp::answer(200, "<html>\nsecond, longer\n</html>\n"));
    outcome = check();
    EXPECT_TRUE(outcome.changed);
    const std::string secondChange = now();
    EXPECT_EQ(key("LASTCHANGE"), secondChange);
    // Only the middle line grew: "second, longer" is 14+2, so 8+16+9 gives 33.
    EXPECT_EQ(key("PAGESIZE"), "33");

    // The text changes at the same size: the digest is the new one, the last change stays.
    clock.advance(60'000);
    http.queue(FakeHttp::answer(200, "<html>\nsecond, LONGER\n</html>\n"));
    outcome = check();
    // The stored and the new size are both 33, and a new digest alone does not count as a change.
    // The digest is stored all the same, so the next check compares with the latest text.
    EXPECT_FALSE(outcome.changed);
    EXPECT_EQ(key("CHECKSUM"), CMD5::digestOf("<html>\r\nsecond, LONGER\r\n</html>\r\n"));
    EXPECT_EQ(key("PAGESIZE"), "33");
    EXPECT_EQ(key("LASTCHECK"), now());
    EXPECT_EQ(key("LASTCHANGE"), secondChange);
}

TEST_F(TrackCheckTest, AFailedDownloadStoresItsTextAndKeepsTheLastGoodValues) {
    // Gives the section good values first; without them the loop could not show that failures keep
    // them.
    http.queue(FakeHttp::answer(200, "page"));
    ASSERT_EQ(check().kind, Kind::Good);
    const std::string checksum = key("CHECKSUM");
    const std::string lastCheck = key("LASTCHECK");
    clock.advance(60'000);

    struct Case {
        Result<HttpResponse> answer;
        int language;
        std::string stored;
    };
    // HTTP errors are worded from the status, not from the body, and in the user's language. The
    // size limit is recognised by its error code and gets a text of its own: 16777216 bytes are 16
    // MiB. CR, LF and NUL become one blank each, hence two blanks after "first" and one after
    // "second". A text of 300 characters is cut to 259.
    const Case cases[] = {
        {FakeHttp::failure("Failed to connect to 127.0.0.1 port 9: Connection refused"), kLanguageEnglish,
         "Failed to connect to 127.0.0.1 port 9: Connection refused"},
        {FakeHttp::answer(404, "not found"), kLanguageEnglish, "HTTP 404 (address not found on the server)"},
        {FakeHttp::answer(503, ""), kLanguageFrench, "HTTP 503 (erreur du serveur)"},
        {FakeHttp::failure("answer larger than 16777216 bytes: transfer stopped", kHttpErrorTooLarge), kLanguageEnglish,
         "Page larger than 16 MiB: download stopped"},
        {FakeHttp::failure("answer larger than 16777216 bytes: transfer stopped", kHttpErrorTooLarge), kLanguageFrench,
         "Page de plus de 16 Mio : téléchargement arrêté"},
        // The file refuses line breaks in a value: they become blanks rather than losing the record.
        {FakeHttp::failure(std::string("first\r\nsecond\0third", 19)), kLanguageEnglish, "first  second third"},
        {FakeHttp::failure(std::string(300, 'x')), kLanguageEnglish, std::string(259, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        // One answer is queued per check, so rows cannot use each other's answers.
        http.queue(c.answer);
        const TrackCheckOutcome outcome = check("Page", c.language);
        EXPECT_EQ(outcome.kind, Kind::Failed);
        EXPECT_EQ(outcome.error, c.stored);
        EXPECT_EQ(key("ERROR"), "1");
        EXPECT_EQ(key("ERRORMSG"), c.stored);
        EXPECT_EQ(key("CHECKSUM"), checksum);
        // The clock was advanced before the loop, so an updated time would show here: a failure
        // does not count as a check made.
        EXPECT_EQ(key("LASTCHECK"), lastCheck);
    }

    // The next good download clears the error.
    http.queue(FakeHttp::answer(200, "page"));
    // One good answer is enough to replace the error keys; no separate reset is needed.
    EXPECT_EQ(check().kind, Kind::Good);
    EXPECT_EQ(key("ERROR"), "0");
    EXPECT_EQ(key("ERRORMSG"), "OK");
}

TEST_F(TrackCheckTest, ThePagesOwnSectionWithoutUrlFails) {
    // Replaces the file written by SetUp, so "Page" no longer exists in this test.
    test::writeFile(file, "[QuibTrak]\r\nInitialization=\r\n");
    http.queue(FakeHttp::failure("URL using bad/illegal format or missing URL", 3));
    const TrackCheckOutcome outcome = check("QuibTrak");
    EXPECT_EQ(outcome.kind, Kind::Failed);
    ASSERT_EQ(http.requests().size(), 1u);
    // The request is made even with an empty URL, and the failure comes from the download.
    EXPECT_EQ(http.requests()[0].url, "");
    // The exact text shows that the two error keys are added at the end of the section, ERRORMSG
    // before ERROR, and that no digest or time is written. The section still exists with the same
    // empty URL, so the check is Failed and not Dropped.
    EXPECT_EQ(test::readFile(file),
              "[QuibTrak]\r\nInitialization=\r\nERRORMSG=URL using bad/illegal format or missing URL\r\nERROR=1\r\n");
}

TEST_F(TrackCheckTest, AStoppedCheckWritesNothing) {
    const std::string before = test::readFile(file);
    std::stop_source stop;
    // The stop arrives while the request is being answered, so the check has passed its start and
    // must look at the token again after the download.
    http.setHook([&](std::size_t) { stop.request_stop(); });
    http.queue(FakeHttp::failure("Callback aborted", 42));
    // The download reports a failure, but with a stop requested it must not be stored as an error
    // of the page.
    EXPECT_EQ(check("Page", kLanguageEnglish, stop.get_token()).kind, Kind::Stopped);
    EXPECT_EQ(test::readFile(file), before);
}

TEST_F(TrackCheckTest, APageRemovedOrGivenAnotherUrlDuringItsCheckIsNotWritten) {
    ASSERT_TRUE(addTrackedPage(file, "Other", "http://other.test/"));
    // Removed while its page was on the way: its check does not bring it back.
    http.setHook([&](std::size_t) { removeTrackedPage(file, "Page"); });
    http.queue(FakeHttp::answer(200, "page"));
    EXPECT_EQ(check().kind, Kind::Dropped);
    // The page is already gone when this second check starts, and a failure must not create its
    // section again any more than a good answer.
    http.queue(FakeHttp::failure("Connection refused"));
    EXPECT_EQ(check().kind, Kind::Dropped);
    EXPECT_FALSE(isTrackedPage(file, "Page"));

    // Given a new URL meanwhile: the old page's digest is not stored for the new one.
    http.setHook([&](std::size_t) { addTrackedPage(file, "Other", "http://moved.test/"); });
    http.queue(FakeHttp::answer(200, "old page"));
    // The section still exists here, so finding the title is not enough: the URL has to be the one
    // that was downloaded.
    EXPECT_EQ(check("Other").kind, Kind::Dropped);
    // Just the new URL is there: no digest, time or error came from the old address, and "Page"
    // has not returned.
    EXPECT_EQ(test::readFile(file), "[Other]\r\nURL=http://moved.test/\r\n");
}

}  // namespace
}  // namespace quibnet
