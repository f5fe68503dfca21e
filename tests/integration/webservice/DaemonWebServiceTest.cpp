// The headless daemon and the project's web service: the real quibnetd in router/LAN mode, its
// my-ip page and the web service both served by the scripted HTTP server of
// tests/integration/http on 127.0.0.1. At the link-up it reads the count and checks the version;
// the service has another version, and with nobody at a terminal the download question is
// answered No and logged, so nothing is opened. The first stats tick (15 s after the start, on
// the daemon's real clock) makes the day's increment and records the day.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "HttpPeer.h"
#include "base/FormatText.h"
#include "base/SettingsKeys.h"
#include "base/StringTable.h"
#include "common/DaemonRun.h"
#include "common/Process.h"
#include "fakes/TestSupport.h"
#include "notify/WebService.h"
#include "platform/Paths.h"

namespace quibnet {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::PeerAnswer;

// The first stats tick comes 15 s after the start; bounds for a sanitizer build on a loaded machine.
constexpr auto kRunLimit = 90s;
constexpr auto kStopLimit = 20s;

std::string en(StringId id) {
    return tr(id, kLanguageEnglish);
}

// CHECKS/LASTDAY as the machine's own local time gives it now.
std::string counterDayNow() {
    const std::time_t shifted = std::time(nullptr) - kCounterDayDelaySeconds;
    std::tm local{};
    localtime_r(&shifted, &local);
    return formatText(kCounterDayFormat, local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

TEST(DaemonWebService, TheDaemonCountsChecksAndAnswersTheDownloadQuestionNo) {
    test::HttpPeer web({{"/myip", {PeerAnswer(200, "192.0.2.44\n")}},
                        {"/svc/php/getver.php", {PeerAnswer(200, "1.00 build 2400\n")}},
                        {"/svc/php/getusers.php", {PeerAnswer(200, "1234\n")}},
                        {"/svc/php/adduser.php", {PeerAnswer(200, "OK\n")}}});
    ASSERT_TRUE(web.listening()) << web.errors();
    test::TempDir tmp;
    const fs::path home = tmp / "app";
    fs::create_directories(home);
    const fs::path ini = home / kSettingsFileName;
    const fs::path log = home / kEventLogFileName;
    for (const auto& [key, value] : std::vector<std::pair<keys::Key, std::string>>{
             {keys::kMiscLanguage, "1"},
             {keys::kMiscCheckUpdates, "1"},
             {keys::kMiscCheckUsers, "1"},
             {keys::kRasCheckRas, "0"},
             {keys::kNetworkRouterLan, "1"},
             {keys::kNetworkMyIpUrl, web.url("/myip")},
             {keys::kMiscWebService, web.url("/svc")},
             {keys::kMiscWebSite, "https://www.example.net"},
         }) {
        ASSERT_TRUE(keys::write(ini, key, value));
    }

    const std::string dayBefore = counterDayNow();
    auto daemon = test::startDaemon(tmp.path(), "daemon", {"--home", home.string()});
    ASSERT_TRUE(daemon->started());
    const auto texts = [&] { return test::eventTexts(log); };
    const auto has = [&](const std::string& text) {
        const auto all = texts();
        return std::find(all.begin(), all.end(), text) != all.end();
    };
    const std::string question = en(str::kNewerVersionAvailable) + " (version 1.00 build 2400)";
    const std::string answeredNo = trWith(str::kNoTerminalAnsweredNo, kLanguageEnglish, question);
    const bool done = test::waitUntil(
        [&] {
            return (has(answeredNo) && has("1234 registered users") && has(en(str::kRegisteredUsers))) ||
                   !daemon->running();
        },
        kRunLimit);
    daemon->signal(SIGTERM);
    EXPECT_EQ(daemon->wait(kStopLimit), 0) << test::readFile(tmp / "daemon.err");
    const std::string dayAfter = counterDayNow();

    std::cout << "---- Quibnet.LOG ----\n";
    for (const std::string& line : test::eventLines(log)) {
        std::cout << line << '\n';
    }
    std::cout << "----" << std::endl;
    ASSERT_TRUE(done) << test::readFile(tmp / "daemon.err");

    EXPECT_TRUE(has("Latest version : 1.00 build 2400"));
    EXPECT_TRUE(has(en(str::kIncrementingDailyUsers)));
    // The event lines are printed too: the question's note and no address to open.
    const std::string out = test::readFile(tmp / "daemon.out");
    EXPECT_NE(out.find(answeredNo), std::string::npos) << out;
    EXPECT_EQ(out.find("upgrade/quibnetgfx.zip"), std::string::npos) << out;

    std::vector<std::string> asked;
    for (const auto& r : web.requests()) {
        if (r.target.starts_with("/svc/")) {
            asked.push_back(r.target);
        }
    }
    // Once each, but a run that meets minute 59 reads the count again at the hourly save.
    std::sort(asked.begin(), asked.end());
    asked.erase(std::unique(asked.begin(), asked.end()), asked.end());
    EXPECT_EQ(asked,
              (std::vector<std::string>{"/svc/php/adduser.php", "/svc/php/getusers.php", "/svc/php/getver.php"}));
    const std::string lastDay = keys::readText(home / kChecksFileName, keys::kCheckLastDay);
    EXPECT_TRUE(lastDay == dayBefore || lastDay == dayAfter) << lastDay;
}

}  // namespace
}  // namespace quibnet
