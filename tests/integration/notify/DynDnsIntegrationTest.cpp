#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "HttpPeer.h"
#include "NotifyTestSupport.h"
#include "base/SettingsKeys.h"
#include "base/StringTable.h"
#include "fakes/FakeClock.h"
#include "fakes/TestSupport.h"
#include "notify/DynDns.h"
#include "platform/linux/CurlHttp.h"

namespace quibnet {
namespace {

using test::Lines;
using test::PeerAnswer;

constexpr const char* kAddress = "192.0.2.7";
constexpr const char* kQuery =
    "/nic/update?system=dyndns&hostname=joe.example.net&myip=192.0.2.7&wildcard=ON&offline=NO";

std::string en(StringId id) {
    return tr(id, kLanguageEnglish);
}

std::string base64(const std::string& text) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < text.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, text.size() - i);
        unsigned block = 0;
        for (std::size_t k = 0; k < 3; ++k) {
            block = (block << 8) | (k < n ? static_cast<unsigned char>(text[i + k]) : 0u);
        }
        for (std::size_t k = 0; k < 4; ++k) {
            out += k <= n ? kAlphabet[(block >> (18 - 6 * k)) & 0x3F] : '=';
        }
    }
    return out;
}

class DynDnsIntegrationTest : public ::testing::Test {
protected:
    void configure(const std::string& dynDnsUrl, const std::string& noIpUrl = "") {
        std::string ini =
            "[DNS]\r\nUSER=joe\r\nPWD=s3cr&t\r\nHOST=joe.example.net\r\nWILDCARD=1\r\nUPDATEURL=" + dynDnsUrl + "\r\n";
        if (!noIpUrl.empty()) {
            ini += "[NOIP]\r\nUSER=ann\r\nPWD=p@ss w\r\nHOST=ann.no-ip.org\r\nUPDATEURL=" + noIpUrl + "\r\n";
        }
        test::writeFile(settings, ini);
        keys::write(checks, keys::kCheckHttpUpdate, "5");  // neither "0" nor "1": the worker must write it
    }
    void update() {
        DynDnsUpdater updater(DnsUpdateServices{http, messages, alerts.hook()});
        updater.UpdateDynDns(DnsUpdateContext{settings, checks, secrets, kAddress, kLanguageEnglish,
                                              MailSettings{"127.0.0.1:1", "me@example.net", "Me", "you@example.net"},
                                              [](std::stop_token) {},
                                              [this](std::string_view line) { engineLines.emplace_back(line); }});
        ASSERT_TRUE(test::waitUntilIdle(updater));
    }
    std::string check(const keys::Key& key) const { return keys::readText(checks, key); }

    test::TempDir dir;
    std::filesystem::path settings = dir / "QUIBNET.INI";
    std::filesystem::path checks = dir / "CHECKS.INI";
    SecretSettings secrets{settings, nullptr};  // clear passwords read as they are
    test::FakeClock clock;
    test::FakeMonitorMessages messages{clock};
    CurlHttp http;
    test::RecordedAlerts alerts;
    Lines engineLines;
};

struct AnswerCase {
    const char* name;
    PeerAnswer answer;
    Lines lines;  // of the worker, after its connection attempt
    const char* httpUpdate;
    const char* httpError;
};

TEST_F(DynDnsIntegrationTest, EachAnswerOfTheServiceEndsInItsLinesAndRecords) {
    const std::string label = en(str::kDynDnsAnswer), reading = en(str::kHttpReadingResponse),
                      ended = en(str::kHttpUpdateTerminated), good = en(str::kHttpUpdateSuccessful),
                      failed = en(str::kHttpUpdateFailed);
    const std::string auth = "joe:s3cr&t";
    const AnswerCase cases[] = {
        {"good",
         PeerAnswer(200, "good 192.0.2.7\n", {}, 0, auth),
         {reading, label, "good 192.0.2.7", ended, good},
         "1",
         "OK"},
        {"nochg",
         PeerAnswer(200, "nochg 192.0.2.7", {}, 0, auth),
         {reading, label, "nochg 192.0.2.7", ended, good},
         "1",
         "OK"},
        {"badauth",
         PeerAnswer(200, "badauth\n", {}, 0, auth),
         {reading, label, "badauth", ended, failed, "badauth (user name or password refused)", failed},
         "0",
         "badauth (user name or password refused)"},
        {"911",
         PeerAnswer(200, "911\n", {}, 0, auth),
         {reading, label, "911", ended, failed, "911 (service failure or maintenance, try again later)", failed},
         "0",
         "911 (service failure or maintenance, try again later)"},
        {"401",
         PeerAnswer(200, "good 192.0.2.7", {}, 0, std::string("joe:another")),
         {reading, label, "authentication required", ended, failed, "HTTP 401 (access refused)", failed},
         "0",
         "HTTP 401 (access refused)"},
        {"500",
         PeerAnswer(500, "Internal Server Error\n", {}, 0, auth),
         {reading, label, "Internal Server Error", ended, failed, "HTTP 500 (server error)", failed},
         "0",
         "HTTP 500 (server error)"},
        {"HTML",
         PeerAnswer(200, "<html>\r\n<body>Maintenance</body>\r\n</html>\r\n", {}, 0, auth),
         {reading, label, "<html>", label, "<body>Maintenance</body>", label, "</html>", ended, failed,
          "HTML page instead of an update answer", failed},
         "0",
         "HTML page instead of an update answer"},
    };
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::HttpPeer peer({{"/nic/update", {c.answer}}});
        ASSERT_TRUE(peer.listening()) << peer.errors();
        configure(peer.url(""));
        engineLines.clear();
        test::FakeMonitorMessages caseMessages{clock};
        {
            DynDnsUpdater updater(DnsUpdateServices{http, caseMessages, alerts.hook()});
            updater.UpdateDynDns(DnsUpdateContext{
                settings, checks, secrets, kAddress, kLanguageEnglish,
                MailSettings{"127.0.0.1:1", "me@example.net", "Me", "you@example.net"}, [](std::stop_token) {},
                [this](std::string_view line) { engineLines.emplace_back(line); }});
            ASSERT_TRUE(test::waitUntilIdle(updater));
        }

        EXPECT_EQ(engineLines, (Lines{en(str::kHttpConnectionAttempt), peer.url(kQuery)}));
        const auto requests = peer.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].method, "GET");
        EXPECT_EQ(requests[0].target, kQuery);
        EXPECT_EQ(requests[0].header("authorization"), "Basic " + base64(auth));
        EXPECT_EQ(requests[0].header("user-agent"), "Quibnet/0.99 build 2351");

        Lines expected{en(str::kHttpConnectionAttempt)};
        expected.insert(expected.end(), c.lines.begin(), c.lines.end());
        EXPECT_EQ(test::logLines(caseMessages), expected);
        EXPECT_EQ(check(keys::kCheckHttpUpdate), c.httpUpdate);
        EXPECT_EQ(check(keys::kCheckHttpError), c.httpError);
    }
    // One alert per failure, with the error as its detail.
    const auto sent = alerts.sent();
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_EQ(sent[0].detail, "badauth (user name or password refused)");
    EXPECT_EQ(sent[2].detail, "HTTP 401 (access refused)");
    for (const FailureAlert& alert : sent) {
        EXPECT_EQ(alert.subject, "HTTP update failed");
        EXPECT_EQ(alert.mail.toList, "you@example.net");
    }
}

TEST_F(DynDnsIntegrationTest, RefusedConnectionIsRecordedWithTheLibrarysMessage) {
    const std::uint16_t port = test::closedPort();
    ASSERT_NE(port, 0);
    configure("http://127.0.0.1:" + std::to_string(port));
    update();

    const std::string error = check(keys::kCheckHttpError);
    EXPECT_TRUE(error.starts_with("Failed to connect to 127.0.0.1 port " + std::to_string(port))) << error;
    EXPECT_EQ(test::logLines(messages),
              (Lines{en(str::kHttpConnectionAttempt), en(str::kHttpUpdateFailed), error, en(str::kHttpUpdateFailed)}));
    EXPECT_EQ(check(keys::kCheckHttpUpdate), "0");
    const auto sent = alerts.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].detail, error);
}

TEST_F(DynDnsIntegrationTest, BothServicesAreUpdatedAndNoLineShowsThePassword) {
    test::HttpPeer peer({{"/nic/update", {PeerAnswer(200, "good 192.0.2.7", {}, 0, std::string("joe:s3cr&t"))}},
                         {"/update.php", {PeerAnswer(200, "good 192.0.2.7", {}, 0, std::string("ann:p@ss w"))}}});
    ASSERT_TRUE(peer.listening()) << peer.errors();
    configure(peer.url(""), peer.url("/"));
    update();

    const std::string noIpQuery = "/update.php?username=ann&pass=p%40ss%20w&host=ann.no-ip.org&ip=192.0.2.7";
    EXPECT_EQ(engineLines, (Lines{en(str::kHttpConnectionAttempt), peer.url(kQuery), en(str::kHttpConnectionAttempt),
                                  peer.url("/update.php?username=ann&pass=********&host=ann.no-ip.org&ip=192.0.2.7")}));
    std::vector<std::string> targets;
    for (const auto& request : peer.requests()) {
        targets.push_back(request.target);
        if (request.target == noIpQuery) {
            EXPECT_EQ(request.header("authorization"), "Basic " + base64("ann:p@ss w"));
        }
    }
    std::sort(targets.begin(), targets.end());
    EXPECT_EQ(targets, (std::vector<std::string>{kQuery, noIpQuery}));
    EXPECT_EQ(check(keys::kCheckHttpUpdate), "1");
    for (const std::string& line : test::logLines(messages)) {
        EXPECT_EQ(line.find("p@ss"), std::string::npos) << line;
        EXPECT_EQ(line.find("p%40ss"), std::string::npos) << line;
    }
    EXPECT_EQ(test::readFile(checks).find("p%40ss"), std::string::npos);
    EXPECT_TRUE(alerts.sent().empty());
}

}  // namespace
}  // namespace quibnet

namespace quibnet {
namespace {

// DynDNS and No-IP in one address change, one refusing (badauth) and one accepting, the refusal
// coming first and then last: the change's record is "0" with the refusal's text either way.
TEST_F(DynDnsIntegrationTest, OneRefusalOfAChangeStandsWhicheverAnswersLast) {
    const std::string dynDnsAuth = "joe:s3cr&t";
    const std::string noIpAuth = "ann:p@ss w";
    for (const bool refusalLast : {true, false}) {
        SCOPED_TRACE(refusalLast ? "badauth last" : "badauth first");
        // The later answer waits on the server; both requests run at once.
        const double dynDnsDelay = refusalLast ? 0.6 : 0.0;
        const double noIpDelay = refusalLast ? 0.0 : 0.6;
        test::HttpPeer peer({{"/nic/update", {PeerAnswer(200, "badauth\n", {}, dynDnsDelay, dynDnsAuth)}},
                             {"/update.php", {PeerAnswer(200, "good 192.0.2.7\n", {}, noIpDelay, noIpAuth)}}});
        ASSERT_TRUE(peer.listening()) << peer.errors();
        configure(peer.url(""), peer.url(""));
        ASSERT_NO_FATAL_FAILURE(update());
        EXPECT_EQ(check(keys::kCheckHttpUpdate), "0");
        EXPECT_EQ(check(keys::kCheckHttpError), "badauth (user name or password refused)");
        // The order of the answers was the one intended.
        std::vector<std::string> texts;
        for (const auto& m : messages.messages()) {
            texts.push_back(m.text);
        }
        const auto good = std::find(texts.rbegin(), texts.rend(), "good 192.0.2.7");
        const auto bad = std::find(texts.rbegin(), texts.rend(), "badauth");
        ASSERT_NE(good, texts.rend());
        ASSERT_NE(bad, texts.rend());
        EXPECT_EQ(bad < good, refusalLast);  // reverse iterators: the nearer the end, the later
    }
}

}  // namespace
}  // namespace quibnet
