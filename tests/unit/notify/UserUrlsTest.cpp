#include "notify/UserUrls.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/StringTable.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeHttp.h"
#include "fakes/FakeMonitorMessages.h"
#include "fakes/TestSupport.h"

namespace quibnet {
namespace {

using test::FakeHttp;
using Lines = std::vector<std::string>;

std::string en(StringId id) {
    return tr(id, kLanguageEnglish);
}

TEST(UserUrlList, SkipsCommentsAndEmptyLinesAndPutsTheAddressIn) {
    struct Case {
        const char* name;
        const char* text;
        Lines urls;
    };
    const Case cases[] = {
        {"empty file", "", {}},
        {"only comments and empty lines", ";a comment\r\n\r\n;\n\n;http://x.example/", {}},
        {"CR LF and LF, last line without end",
         "http://a.example/\r\nhttp://b.example/\nhttp://c.example/",
         {"http://a.example/", "http://b.example/", "http://c.example/"}},
        {"a blank before the ';' makes it a URL", "  ;x\r\n", {"  ;x"}},
        {"';' inside a line means nothing", "http://a.example/?q=1;2\n", {"http://a.example/?q=1;2"}},
        {"placeholder twice",
         "http://a.example/?ip=#IP#&again=#IP#\n",
         {"http://a.example/?ip=192.0.2.7&again=192.0.2.7"}},
        {"placeholder is case-sensitive", "http://a.example/#ip#/#Ip#/#IP#", {"http://a.example/#ip#/#Ip#/192.0.2.7"}},
        {"blanks kept at both ends", " http://a.example/ \r\n", {" http://a.example/ "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(userUrls(c.text, "192.0.2.7"), c.urls);
    }
}

TEST(UserUrlList, ShowsThePasswordOfAUrlAsAsterisks) {
    struct Case {
        const char* url;
        const char* shown;
    };
    const Case cases[] = {
        {"http://joe:s3cret@a.example/x?ip=1", "http://joe:********@a.example/x?ip=1"},
        {"https://joe:p@ss:w@a.example:8080/", "https://joe:********@a.example:8080/"},
        {"http://joe@a.example/", "http://joe@a.example/"},
        {"http://a.example/path@x?mail=a@b", "http://a.example/path@x?mail=a@b"},
        {"http://a.example/?u=joe:pw@host", "http://a.example/?u=joe:pw@host"},
        {"not a url: joe:pw@x", "not a url: joe:pw@x"},
        {"http://:pw@a.example/", "http://:********@a.example/"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(maskUrlPassword(c.url), c.shown) << c.url;
    }
}

class UserUrlWorkerTest : public ::testing::Test {
protected:
    void run(const std::string& listText) {
        test::writeFile(list, listText);
        auto job = std::make_unique<UserUrlJob>();
        job->listPath = list;
        job->newAddress = "192.0.2.7";
        job->language = kLanguageEnglish;
        job->waitForLink = [this](std::stop_token) { ++waits; };
        UserUrlThread(std::move(job), UserUrlServices{http, messages}, {});
    }
    Lines lines() const {
        Lines out;
        for (const auto& m : messages.messages()) {
            out.push_back(m.text);
        }
        return out;
    }

    test::TempDir dir;
    std::filesystem::path list = dir / kUserUrlListFileName;
    test::FakeClock clock;
    test::FakeMonitorMessages messages{clock};
    FakeHttp http;
    int waits = 0;
};

TEST_F(UserUrlWorkerTest, EachLineIsJudgedByItsOwnRequest) {
    http.queue(FakeHttp::answer(200, "ok\n"));
    http.queue(FakeHttp::failure("Couldn't connect to server"));
    http.queue(FakeHttp::answer(204, ""));
    run("http://a.example/?ip=#IP#\r\n;skipped\r\n\r\nhttp://joe:pw@b.example/\r\nhttp://c.example/\r\n");

    const std::string attempt = en(str::kHttpConnectionAttempt), reading = en(str::kHttpReadingResponse),
                      terminated = en(str::kHttpUpdateTerminated), good = en(str::kHttpUpdateSuccessful),
                      failed = en(str::kHttpUpdateFailed);
    EXPECT_EQ(lines(), (Lines{"http://a.example/?ip=192.0.2.7", attempt, reading, "ok", terminated, good,
                              "http://joe:********@b.example/", attempt, failed, "Couldn't connect to server", failed,
                              "http://c.example/", attempt, reading, terminated, good}));
    const auto requests = http.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].url, "http://a.example/?ip=192.0.2.7");
    EXPECT_EQ(requests[1].url, "http://joe:pw@b.example/");  // the library takes the user information
    EXPECT_FALSE(requests[1].basicUser.has_value());
    EXPECT_EQ(waits, 3);
}

TEST_F(UserUrlWorkerTest, AStatusOtherThan2xxIsAFailureLineWithTheStatus) {
    http.queue(FakeHttp::answer(404, "<html>no</html>"));
    http.queue(FakeHttp::answer(301, ""));
    run("http://a.example/\nhttp://b.example/\n");
    const std::string failed = en(str::kHttpUpdateFailed);
    EXPECT_EQ(lines(), (Lines{"http://a.example/", en(str::kHttpConnectionAttempt), en(str::kHttpReadingResponse),
                              "<html>no</html>", en(str::kHttpUpdateTerminated), failed,
                              "HTTP 404 (address not found on the server)", failed, "http://b.example/",
                              en(str::kHttpConnectionAttempt), en(str::kHttpReadingResponse),
                              en(str::kHttpUpdateTerminated), failed, "HTTP 301 (unexpected HTTP status)", failed}));
}

TEST_F(UserUrlWorkerTest, AnErrorQuotingTheUrlShowsNoPassword) {
    http.queue(FakeHttp::failure("Bad URL http://joe:s3cret@b.example/"));
    run("http://joe:s3cret@b.example/\n");
    for (const std::string& line : lines()) {
        EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
    }
}

TEST_F(UserUrlWorkerTest, CommentsOnlyMakeNoRequestAndNoLine) {
    run(";one\r\n\r\n;two\r\n");
    EXPECT_TRUE(lines().empty());
    EXPECT_TRUE(http.requests().empty());
    EXPECT_EQ(waits, 0);
}

TEST_F(UserUrlWorkerTest, AListThatVanishedBeforeTheWorkerRanDoesNothing) {
    auto job = std::make_unique<UserUrlJob>();
    job->listPath = dir / "gone.web";
    UserUrlThread(std::move(job), UserUrlServices{http, messages}, {});
    EXPECT_TRUE(lines().empty());
}

TEST(UserUrlRunner, RunsOnlyWhenTheListExists) {
    test::TempDir dir;
    test::FakeClock clock;
    test::FakeMonitorMessages messages{clock};
    FakeHttp http;
    UserUrlRunner runner(UserUrlServices{http, messages});
    runner.RunUserUrls(dir.path(), "192.0.2.7", kLanguageEnglish, {});
    EXPECT_EQ(runner.running(), 0u);

    test::writeFile(dir / kUserUrlListFileName, "http://a.example/#IP#\n");
    runner.RunUserUrls(dir.path(), "192.0.2.7", kLanguageEnglish, {});
    ASSERT_TRUE(messages.waitFor("logLine", 5));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (runner.running() != 0 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(http.requests().size(), 1u);
    EXPECT_EQ(http.requests()[0].url, "http://a.example/192.0.2.7");
}

}  // namespace
}  // namespace quibnet
