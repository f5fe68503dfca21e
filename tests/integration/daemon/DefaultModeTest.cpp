// The real quibnetd with the defaults a new user has (no dial-up entry, NETWORK/ROUTERLAN 0)
// against a my-ip page of the test on 127.0.0.1: the address it records is the page's, never
// one of the machine's own, and it says once why it works in router/LAN mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include "HttpPeer.h"
#include "base/ProfileStore.h"
#include "base/SettingsKeys.h"
#include "base/StringTable.h"
#include "common/DaemonRun.h"
#include "common/Process.h"
#include "fakes/TestSupport.h"
#include "platform/Paths.h"

namespace quibnet {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kRunLimit = 30s;
constexpr auto kStopLimit = 20s;
// A documentation address, which no interface of the test machine holds.
constexpr const char* kPageAddress = "198.51.100.23";

TEST(DefaultModeTest, WithoutADialUpEntryTheDaemonRecordsThePagesAddress) {
    test::HttpPeer page({{"/myip", {test::PeerAnswer(200, std::string(kPageAddress) + "\n")}}});
    ASSERT_TRUE(page.listening()) << page.errors();
    test::TempDir tmp;
    const fs::path home = tmp / "app";
    fs::create_directories(home);
    const fs::path ini = home / kSettingsFileName;
    keys::write(ini, keys::kMiscCheckUpdates, "0");
    keys::write(ini, keys::kMiscCheckUsers, "0");
    keys::write(ini, keys::kRasCheckRas, "0");
    keys::write(ini, keys::kNetworkMyIpUrl, page.url("/myip"));

    auto daemon = test::startDaemon(tmp.path(), "daemon", {"--home", home.string()});
    const fs::path checks = home / kChecksFileName;
    const auto record = [&] {
        return profile::readString(checks, keys::kCheckIpAddress.section, keys::kCheckIpAddress.name, "");
    };
    const bool recorded = test::waitUntil([&] { return !record().empty(); }, kRunLimit);
    daemon->signal(SIGTERM);
    EXPECT_EQ(daemon->wait(kStopLimit), 0);
    ASSERT_TRUE(recorded) << test::readFile(tmp / "daemon.out") << test::readFile(tmp / "daemon.err");

    EXPECT_EQ(record(), kPageAddress);
    const std::vector<std::string> lines = test::eventTexts(home / kEventLogFileName);
    const std::string why = tr(str::kRouterLanWithoutEntry, kLanguageEnglish);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), why), 1) << ::testing::PrintToString(lines);
    EXPECT_NE(std::find(lines.begin(), lines.end(), std::string("Comparing IP addresses <NULL> - ") + kPageAddress),
              lines.end());
    // Which interface the traffic is counted on (NICINDEX 0: the default route's), said once.
    const std::string byRoute = tr(str::kTrafficInterfaceDefaultRoute, kLanguageEnglish);
    const std::string noRoute = tr(str::kNoDefaultRoute, kLanguageEnglish);
    const auto said = std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.starts_with(byRoute.substr(0, byRoute.find('%'))) || line == noRoute;
    });
    EXPECT_EQ(said, 1) << ::testing::PrintToString(lines);
    // The missing dial-up service is none of a router/LAN user's business.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), tr(str::kNoDialUpService, kLanguageEnglish)), 0);
}

}  // namespace
}  // namespace quibnet
