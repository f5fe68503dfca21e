// The three workers of the web service against a scripted HTTP client: the page each asks for,
// its event lines in order, the download question, the registered-users count, and how each
// stops. Each runs on the test's thread; its link wait is the test's.
#include "notify/WebServiceClient.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/StringTable.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeHttp.h"
#include "fakes/FakeMonitorMessages.h"

namespace quibnet {
namespace {

using test::FakeHttp;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using Lines = std::vector<std::string>;

constexpr const char* kService = "https://service.example.net/quibnet";
constexpr const char* kSite = "https://www.example.net";
constexpr const char* kDownload = "https://www.example.net/upgrade/quibnetgfx.zip";

std::string en(StringId id) {
    return tr(id, kLanguageEnglish);
}

struct Offer {
    std::string question;
    std::string address;
    friend bool operator==(const Offer&, const Offer&) = default;
};

class WebServiceWorkersTest : public ::testing::Test {
protected:
    std::unique_ptr<WebServiceJob> job(int language = kLanguageEnglish, std::string site = kSite) {
        auto j = std::make_unique<WebServiceJob>();
        j->language = language;
        j->serviceBase = service;
        j->siteBase = std::move(site);
        j->waitForLink = [this](std::stop_token) {
            linesBeforeWait.push_back(messages.count("logLine"));
            if (stopInWait) {
                stop.request_stop();
            }
        };
        return j;
    }
    Lines lines() const {
        Lines out;
        for (const auto& m : messages.messages()) {
            out.push_back(m.text);
        }
        return out;
    }
    std::vector<std::string> urls() const {
        std::vector<std::string> out;
        for (const auto& r : http.requests()) {
            out.push_back(r.url);
        }
        return out;
    }

    test::FakeClock clock;
    test::FakeMonitorMessages messages{clock};
    FakeHttp http;
    std::vector<Offer> offers;
    WebServiceServices services{http, messages,
                                [this](const std::string& question, const std::string& address, std::stop_token) {
                                    offers.push_back(Offer{question, address});
                                }};
    std::string service = kService;
    std::stop_source stop;
    bool stopInWait = false;
    std::vector<std::size_t> linesBeforeWait;
};

TEST_F(WebServiceWorkersTest, TheVersionCheckSaysWhatItFoundAndOffersEveryOtherVersion) {
    const std::string getting = en(str::kGettingLatestVersion);
    const std::string question = en(str::kNewerVersionAvailable);
    struct Case {
        const char* name;
        Result<HttpResponse> answer;
        Lines lines;  // after "Getting last version number"
        VersionOutcome outcome;
        std::vector<Offer> offers;
    };
    const Case cases[] = {
        {"our own version",
         FakeHttp::answer(200, "0.99 build 2351\r\n"),
         {"Latest version : 0.99 build 2351", en(str::kAlreadyLatestVersion)},
         VersionOutcome::UpToDate,
         {}},
        {"a newer one",
         FakeHttp::answer(200, "1.00 build 2400\n"),
         {"Latest version : 1.00 build 2400"},
         VersionOutcome::Offered,
         {{question + " (version 1.00 build 2400)", kDownload}}},
        {"an older one: only equality counts",
         FakeHttp::answer(200, "0.98 build 2100"),
         {"Latest version : 0.98 build 2100"},
         VersionOutcome::Offered,
         {{question + " (version 0.98 build 2100)", kDownload}}},
        {"ours in other case",
         FakeHttp::answer(200, "0.99 BUILD 2351"),
         {"Latest version : 0.99 BUILD 2351"},
         VersionOutcome::Offered,
         {{question + " (version 0.99 BUILD 2351)", kDownload}}},
        {"a captive portal's page",
         FakeHttp::answer(200, "<!DOCTYPE html>\n<html><body>Sign in</body></html>\n"),
         {"Version check failed: HTTP 200, the answer is not a version number"},
         VersionOutcome::Failed,
         {}},
        {"an empty answer",
         FakeHttp::answer(200, ""),
         {"Version check failed: HTTP 200, the answer is not a version number"},
         VersionOutcome::Failed,
         {}},
        {"a server error",
         FakeHttp::answer(500, "1.00 build 2400\n"),
         {"Version check failed: HTTP 500 (server error)"},
         VersionOutcome::Failed,
         {}},
        {"a page that is not there",
         FakeHttp::answer(404, "<html>Not found</html>"),
         {"Version check failed: HTTP 404 (address not found on the server)"},
         VersionOutcome::Failed,
         {}},
        {"no connection",
         FakeHttp::failure("Could not resolve host: service.example.net", 6),
         {"Version check failed: Could not resolve host: service.example.net"},
         VersionOutcome::Failed,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHttp scripted;
        scripted.queue(c.answer);
        test::FakeMonitorMessages seen{clock};
        std::vector<Offer> asked;
        const WebServiceServices own{scripted, seen, [&](const std::string& q, const std::string& a, std::stop_token) {
                                         asked.push_back(Offer{q, a});
                                     }};
        EXPECT_EQ(GetVersionThread(job(), own, {}), c.outcome);
        Lines expected = {getting};
        expected.insert(expected.end(), c.lines.begin(), c.lines.end());
        Lines got;
        for (const auto& m : seen.messages()) {
            got.push_back(m.text);
        }
        EXPECT_EQ(got, expected);
        EXPECT_EQ(asked, c.offers);
        ASSERT_EQ(scripted.requests().size(), 1u);
        EXPECT_EQ(scripted.requests()[0].url, "https://service.example.net/quibnet/php/getver.php");
    }
}

TEST_F(WebServiceWorkersTest, TheVersionCheckSpeaksTheJobsLanguageAndSaysSoWithoutASiteToDownloadFrom) {
    http.queue(FakeHttp::answer(200, "1.00 build 2400"));
    EXPECT_EQ(GetVersionThread(job(kLanguageFrench), services, {}), VersionOutcome::Offered);
    EXPECT_THAT(lines(),
                ElementsAre(tr(str::kGettingLatestVersion, kLanguageFrench), "Dernière version : 1.00 build 2400"));
    ASSERT_EQ(offers.size(), 1u);
    EXPECT_EQ(offers[0].question, tr(str::kNewerVersionAvailable, kLanguageFrench) + " (version 1.00 build 2400)");

    // No web site: nothing to offer, and the line says where the download would come from.
    test::FakeMonitorMessages seen{clock};
    const WebServiceServices own{http, seen, services.offerDownload};
    http.queue(FakeHttp::answer(200, "1.00 build 2400"));
    EXPECT_EQ(GetVersionThread(job(kLanguageEnglish, ""), own, {}), VersionOutcome::NoSite);
    ASSERT_EQ(seen.messages().size(), 3u);
    EXPECT_EQ(seen.messages()[2].text,
              "A more recent version of Quibnet is available (version 1.00 build 2400); no web site is configured to "
              "download it from (MISCELLANEOUS/WEBSITE)");
    EXPECT_EQ(offers.size(), 1u);
}

TEST_F(WebServiceWorkersTest, TheCountIsReplacedOnlyByAnAnswerThatGivesOneAndIsShownAfterEveryRequest) {
    struct Step {
        Result<HttpResponse> answer;
        const char* failure;  // the line before the count, or null
        bool read;
        unsigned count;
    };
    const Step steps[] = {
        {FakeHttp::answer(200, "1234\n"), nullptr, true, 1234},
        {FakeHttp::answer(500, "<html>Internal error</html>"),
         "Reading the number of registered users failed: HTTP 500 (server error)", false, 1234},
        {FakeHttp::answer(200, "<html>Welcome</html>"),
         "Reading the number of registered users failed: HTTP 200, the answer is not a number", false, 1234},
        {FakeHttp::failure("Connection timed out after 60000 milliseconds", 28),
         "Reading the number of registered users failed: Connection timed out after 60000 milliseconds", false, 1234},
        {FakeHttp::answer(200, "1240 users\n"), nullptr, true, 1240},
        {FakeHttp::answer(200, "0\n"), nullptr, true, 0},
    };
    std::atomic<std::uint32_t> count{0};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.count);
        http.queue(step.answer);
        const std::size_t before = messages.messages().size();
        EXPECT_EQ(GetUsersThread(job(), services, count, {}), step.read);
        EXPECT_EQ(count.load(), step.count);
        Lines expected = {en(str::kGettingRegisteredUsers)};
        if (step.failure != nullptr) {
            expected.emplace_back(step.failure);
        }
        expected.push_back(std::to_string(step.count) + " registered users");
        const Lines all = lines();
        EXPECT_EQ(Lines(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()), expected);
    }
    EXPECT_EQ(urls(),
              std::vector<std::string>(std::size(steps), "https://service.example.net/quibnet/php/getusers.php"));
}

TEST_F(WebServiceWorkersTest, TheIncrementIgnoresTheAnswersTextButNotARefusal) {
    struct Case {
        const char* name;
        Result<HttpResponse> answer;
        const char* failure;
        bool counted;
    };
    const Case cases[] = {
        {"counted", FakeHttp::answer(200, "whatever the page says\n"), nullptr, true},
        {"counted, nothing said", FakeHttp::answer(204, ""), nullptr, true},
        {"refused", FakeHttp::answer(403, "Forbidden"),
         "Incrementing the number of daily users failed: HTTP 403 (access refused)", false},
        {"no connection", FakeHttp::failure("Failed to connect to service.example.net port 443", 7),
         "Incrementing the number of daily users failed: Failed to connect to service.example.net port 443", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHttp scripted;
        scripted.queue(c.answer);
        test::FakeMonitorMessages seen{clock};
        const WebServiceServices own{scripted, seen, {}};
        EXPECT_EQ(AddUserThread(job(), own, {}), c.counted);
        Lines expected = {en(str::kIncrementingDailyUsers)};
        if (c.failure != nullptr) {
            expected.emplace_back(c.failure);
        }
        expected.push_back(en(str::kRegisteredUsers));
        Lines got;
        for (const auto& m : seen.messages()) {
            got.push_back(m.text);
        }
        EXPECT_EQ(got, expected);
        ASSERT_EQ(scripted.requests().size(), 1u);
        EXPECT_EQ(scripted.requests()[0].url, "https://service.example.net/quibnet/php/adduser.php");
    }
}

// The three workers, for the cases every one of them meets alike.
enum class Worker { Version, Users, AddUser };

class WebServiceEveryWorkerTest : public WebServiceWorkersTest, public ::testing::WithParamInterface<Worker> {
protected:
    void run() {
        switch (GetParam()) {
            case Worker::Version:
                (void)GetVersionThread(job(), services, stop.get_token());
                break;
            case Worker::Users:
                (void)GetUsersThread(job(), services, count, stop.get_token());
                break;
            case Worker::AddUser:
                (void)AddUserThread(job(), services, stop.get_token());
                break;
        }
    }
    std::atomic<std::uint32_t> count{77};
};

TEST_P(WebServiceEveryWorkerTest, WritesItsTextThenWaitsForTheLinkThenAsks) {
    http.setDefault(FakeHttp::answer(200, "1.00\n"));
    run();
    EXPECT_THAT(linesBeforeWait, ElementsAre(1u));
    EXPECT_EQ(http.requests().size(), 1u);
}

TEST_P(WebServiceEveryWorkerTest, AStopWhileWaitingForTheLinkEndsItWithoutARequest) {
    stopInWait = true;
    run();
    EXPECT_THAT(linesBeforeWait, ElementsAre(1u));
    EXPECT_THAT(http.requests(), IsEmpty());
    EXPECT_EQ(lines().size(), 1u);
    EXPECT_EQ(count.load(), 77u);
}

TEST_P(WebServiceEveryWorkerTest, AnEngineThatIsGoingHearsNothingAndNothingIsAsked) {
    messages.close();
    run();
    EXPECT_THAT(http.requests(), IsEmpty());
    EXPECT_THAT(linesBeforeWait, IsEmpty());
    EXPECT_THAT(offers, IsEmpty());
}

TEST_P(WebServiceEveryWorkerTest, APasswordInTheServicesAddressNeverReachesALine) {
    service = "https://joe:s3cret@service.example.net";
    http.setDefault(
        FakeHttp::failure("Could not connect to https://joe:s3cret@service.example.net/php/x.php: refused"));
    run();
    service = "ftp://joe:s3cret@service.example.net";
    run();
    ASSERT_EQ(http.requests().size(), 1u);  // not to an address that is not the web's
    const Lines all = lines();
    for (const std::string& line : all) {
        EXPECT_THAT(line, Not(HasSubstr("s3cret")));
    }
    EXPECT_THAT(all, ::testing::Contains(HasSubstr("Invalid server address: ftp://joe:********@service.example.net")));
    EXPECT_THAT(all, ::testing::Contains(HasSubstr("Could not connect to https://joe:********@service.example.net/")));
}

INSTANTIATE_TEST_SUITE_P(Workers, WebServiceEveryWorkerTest,
                         ::testing::Values(Worker::Version, Worker::Users, Worker::AddUser),
                         [](const ::testing::TestParamInfo<Worker>& info) {
                             switch (info.param) {
                                 case Worker::Version:
                                     return std::string("GetVersion");
                                 case Worker::Users:
                                     return std::string("GetUsers");
                                 case Worker::AddUser:
                                     return std::string("AddUser");
                             }
                             return std::string();
                         });

TEST(WebServiceClient, RunsEachRequestOnAWorkerOfItsOwnAndKeepsTheCountForItsLife) {
    test::FakeClock clock;
    test::FakeMonitorMessages messages{clock};
    FakeHttp http;
    http.queue(FakeHttp::answer(200, "1234\n"));
    http.setDefault(FakeHttp::answer(500, ""));
    WebServiceClient client(WebServiceServices{http, messages, {}});
    EXPECT_EQ(client.registeredUsers(), 0u);
    const auto start = [&](auto member) {
        auto job = std::make_unique<WebServiceJob>();
        job->serviceBase = kService;
        (client.*member)(std::move(job));
    };
    start(&WebServiceClient::StartGetUsers);
    ASSERT_TRUE(messages.waitFor("logLine", 2));
    start(&WebServiceClient::StartVersionCheck);
    start(&WebServiceClient::StartAddUser);
    start(&WebServiceClient::StartGetUsers);
    ASSERT_TRUE(messages.waitFor("logLine", 2 + 2 + 3 + 3));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (client.running() != 0 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(client.running(), 0u);
    EXPECT_EQ(client.registeredUsers(), 1234u);  // the failed second reading kept it
    EXPECT_EQ(http.requests().size(), 4u);
}

}  // namespace
}  // namespace quibnet
