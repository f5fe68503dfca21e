// The headless commands of the web helpers: --ezsearch through the command line as the programs
// run it, --eztrack's check and lines on a fake HTTP client and clock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/commands/EzTrackCommand.h"
#include "base/ProfileStore.h"
#include "base/SettingsKeys.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeHttp.h"
#include "fakes/TestSupport.h"
#include "web/TrackedPages.h"

namespace quibnet {
namespace {

using test::FakeHttp;
using ::testing::HasSubstr;

// Fixture for both commands, with a fresh temporary directory and streams for each test. run()
// takes an argument list through the parser and the action as the daemon would; the --eztrack
// tests skip it and call runTrackCheck() with a ToolContext on the same directory and streams.
class EzCommandsTest : public ::testing::Test {
protected:
    int run(const std::vector<std::string>& args) {
        // A test calls run() several times, so both streams are emptied first: each expectation
        // then sees the output of the last call alone.
        out.str("");
        err.str("");
        CommandLineContext context{out, err, 0, PathEnvironment{}, {}};
        // Makes the temporary directory the home, so the search file and settings that a test puts
        // there are the ones the command reads.
        context.environment.homeOverride = dir.path().string();
        return runCommandLineAction(parseCommandLine(ProgramKind::Daemon, args), ProgramKind::Daemon, context);
    }

    test::TempDir dir;
    std::ostringstream out, err;
};

TEST_F(EzCommandsTest, EzSearchPrintsThePagesItWouldOpen) {
    // Three sections are engines; [QuibSrch] is the file's own and must not be listed. [Bee] has
    // the marker twice, to show that both are replaced, and [NoUrl] is still printed, with an
    // empty address.
    test::writeFile(dir / "QUIBSRCH.TXT",
                    "[A]\r\nURL=http://a.test/?q=#SEARCH#\r\n[Bee]\r\nURL=http://b.test/#SEARCH#/#SEARCH#\r\n"
                    "[NoUrl]\r\nX=1\r\n[QuibSrch]\r\nInitialization=\r\n");
    // The text is escaped byte by byte: the space gives %20, the plus %2B, and the two UTF-8 bytes
    // of the accented letter %C3%A9.
    ASSERT_EQ(run({"--ezsearch", "a b+c\xC3\xA9"}), 0) << err.str();
    EXPECT_EQ(out.str(),
              "A\thttp://a.test/?q=a%20b%2Bc%C3%A9\n"
              "Bee\thttp://b.test/a%20b%2Bc%C3%A9/a%20b%2Bc%C3%A9\n"
              "NoUrl\t\n");
    // The engine name matches whatever its case: "bee" finds [Bee], printed as the file spells it.
    ASSERT_EQ(run({"--ezsearch", "x", "bee"}), 0) << err.str();
    EXPECT_EQ(out.str(), "Bee\thttp://b.test/x/x\n");
    // An empty text is a valid search, unlike a missing one: the marker is replaced by nothing.
    ASSERT_EQ(run({"--ezsearch", "", "A"}), 0);
    EXPECT_EQ(out.str(), "A\thttp://a.test/?q=\n");

    // An unknown engine ends with 2, like wrong usage, and leaves the output empty.
    EXPECT_EQ(run({"--ezsearch", "x", "Nope"}), 2);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str(), "No search engine named 'Nope' in " + (dir / "QUIBSRCH.TXT").string() + "\n");
    EXPECT_EQ(run({"--ezsearch"}), 2);
    EXPECT_THAT(err.str(), HasSubstr("--ezsearch"));
    EXPECT_EQ(run({"--ezsearch", "a", "A", "extra"}), 2);
}

TEST_F(EzCommandsTest, EzSearchStartsWithTheStarterFileAndSaysWhenThereIsNothingToSearch) {
    // Language 0 is French, which shows in the Wikipedia address and in the last message.
    keys::write(dir / kSettingsFileName, keys::kMiscLanguage, "0");
    ASSERT_EQ(run({"--ezsearch", "Paris"}), 0) << err.str();
    EXPECT_EQ(out.str(),
              "DuckDuckGo\thttps://duckduckgo.com/?q=Paris\n"
              "Wikipedia\thttps://fr.wikipedia.org/w/index.php?search=Paris\n"
              "OpenStreetMap\thttps://www.openstreetmap.org/search?query=Paris\n"
              "Debian packages\thttps://packages.debian.org/search?keywords=Paris\n");

    // A file that holds just its own section gets no starter engines: the result is 1, not the 2
    // of a wrong argument.
    test::writeFile(dir / "QUIBSRCH.TXT", "[QuibSrch]\r\nInitialization=\r\n");
    EXPECT_EQ(run({"--ezsearch", "Paris"}), 1);
    EXPECT_EQ(err.str(), "Aucun moteur de recherche dans " + (dir / "QUIBSRCH.TXT").string() + "\n");
}

TEST_F(EzCommandsTest, EzTrackChecksEveryPageAndPrintsALineEach) {
    const std::filesystem::path file = dir / kTrackedPagesFileName;
    ASSERT_TRUE(addTrackedPage(file, "Good", "http://good.test/"));
    ASSERT_TRUE(addTrackedPage(file, "Gone", "http://gone.test/"));
    test::FakeClock clock;
    // The fake clock stands at midnight UTC, so with 60 minutes of offset the lines show 01:00:00.
    clock.setUtcOffsetMinutes(60);
    // The two checks run at once: each answer goes by URL.
    struct ByUrl final : Http {
        // Keeps no state, so simultaneous calls need no lock and their order doesn't matter.
        Result<HttpResponse> get(const HttpRequest& request, std::stop_token) override {
            if (request.url == "http://good.test/") {
                return HttpResponse{200, "page\n"};
            }
            // A 404 is a response, not a failed Result: the check itself has to count it as an
            // error.
            return HttpResponse{404, "not found"};
        }
    } byUrl;
    ToolContext context{out, err, appPathsFor(dir.path(), dir.path()), 1, {}};
    EXPECT_EQ(runTrackCheck(context, byUrl, clock), 1) << "a page failed";
    EXPECT_EQ(out.str(),
              "Good\t01/01/2020 @ 01:00:00\t01/01/2020 @ 01:00:00\tOK\n"
              "Gone\tNot yet checked\tNot yet downloaded\tHTTP 404 (address not found on the server)\n");
    EXPECT_EQ(profile::readString(file, "Good", "CHECKSUM", ""), "2a777038003dcdf84300084d84afe043");
    EXPECT_EQ(profile::readString(file, "Gone", "ERROR", ""), "1");

    // With the failing page gone, the result depends on "Good" alone.
    removeTrackedPage(file, "Gone");
    out.str("");
    // One hour in milliseconds: the check time moves from 01:00 to 02:00, while the download time
    // stays because the body is the same.
    clock.advance(3'600'000);
    EXPECT_EQ(runTrackCheck(context, byUrl, clock), 0);
    EXPECT_EQ(out.str(), "Good\t01/01/2020 @ 02:00:00\t01/01/2020 @ 01:00:00\tOK\n") << "unchanged";
}

TEST_F(EzCommandsTest, EzTrackWithoutAFileChecksItsOwnSection) {
    test::FakeClock clock;
    FakeHttp http;
    http.setDefault(FakeHttp::failure("URL using bad/illegal format or missing URL", 3));
    // Language 0 here, so the two "not yet" texts are French while the HTTP client's own words
    // stay as they came.
    ToolContext context{out, err, appPathsFor(dir.path(), dir.path()), 0, {}};
    EXPECT_EQ(runTrackCheck(context, http, clock), 1);
    EXPECT_EQ(out.str(),
              "QuibTrak\tPas encore vérifiée\tPas encore téléchargée\tURL using bad/illegal format or "
              "missing URL\n");
    // The check creates the file and records the failure in [QuibTrak], the section it treated as
    // a page.
    EXPECT_EQ(test::readFile(dir / kTrackedPagesFileName),
              "[QuibTrak]\r\nInitialization=\r\nERRORMSG=URL using bad/illegal format or missing URL\r\nERROR=1\r\n");
}

}  // namespace
}  // namespace quibnet
