// Router/LAN mode of the link supervisor with the real HTTP client against a my-ip page served on
// 127.0.0.1. Time is the fake clock's (each minute between two requests passes at once); the
// requests are real.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "HttpPeer.h"
#include "base/SecretSettings.h"
#include "base/SettingsKeys.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeDialer.h"
#include "fakes/FakeMonitorMessages.h"
#include "link/LinkSupervisor.h"
#include "platform/linux/CurlHttp.h"

namespace quibnet {
namespace {

using test::FakeClock;
using test::FakeDialer;
using test::FakeMonitorMessages;
using test::HttpPeer;
using test::PeerAnswer;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Optional;

// The supervisor in router/LAN mode (no RAS entry) reading the page at url, for `cycles` pages.
std::vector<std::string> runPages(const std::string& url, int cycles) {
    test::TempDir dir;
    const auto ini = dir / "QUIBNET.INI";
    keys::write(ini, keys::kNetworkMyIpUrl, url);
    SecretSettings secrets(ini, nullptr);
    FakeClock clock;
    FakeDialer dialer;
    CurlHttp http;
    FakeMonitorMessages messages(clock);
    std::atomic<ConnHandle> current{0};
    LinkSupervisor supervisor(LinkSupervisorDeps{&dialer, http, messages, clock, secrets, ini, current});
    const std::int64_t origin = clock.monotonicMs();
    // Each page gives one message; the stop comes with the last one, so the wait after it ends
    // the run and no further request goes out.
    std::stop_source stop;
    int pages = 0;
    messages.setHook([&](const FakeMonitorMessages::Message& m) {
        if (m.kind != "lanMode" && ++pages == cycles) {
            stop.request_stop();
        }
    });
    supervisor.LinkSupervisorThread(stop.get_token());

    EXPECT_TRUE(dialer.calls().empty());
    std::vector<std::string> out;
    for (const auto& m : messages.messages()) {
        out.push_back(std::to_string(m.atMs - origin) + " " + m.kind + (m.text.empty() ? "" : " " + m.text));
    }
    return out;
}

class LinkSupervisorLanTest : public ::testing::Test {
protected:
    LinkSupervisorLanTest() {
        // A proxy configured on the machine must not take these loopback requests.
        if (const char* old = std::getenv("no_proxy")) {
            oldNoProxy_ = old;
        }
        ::setenv("no_proxy", "127.0.0.1", 1);
    }
    ~LinkSupervisorLanTest() override {
        if (oldNoProxy_) {
            ::setenv("no_proxy", oldNoProxy_->c_str(), 1);
        } else {
            ::unsetenv("no_proxy");
        }
    }

private:
    std::optional<std::string> oldNoProxy_;
};

TEST_F(LinkSupervisorLanTest, GoodAndChangedAnswersArePassedOnErrorPagesOnlyLogged) {
    const std::string errorPage =
        "<!DOCTYPE html>\n<html><head><title>502 Bad Gateway</title></head><body><h1>Bad Gateway</h1><p>The "
        "upstream server did not answer.</p></body></html>\n";
    const std::string portal = "<html><body>Please sign in to use this network</body></html>";
    HttpPeer peer({{"/myip",
                    {
                        PeerAnswer{200, "82.1.2.3\n"},
                        PeerAnswer{200, "82.1.2.3\n"},
                        PeerAnswer{200, "82.1.2.4\r\n"},
                        PeerAnswer{502, errorPage},
                        PeerAnswer{200, portal},
                        PeerAnswer{200, "82.1.2.4\n"},
                    }}});
    ASSERT_TRUE(peer.listening()) << peer.errors();

    const std::vector<std::string> expected = {
        "0 lanMode",
        "0 linkUp 82.1.2.3",
        "60000 linkUp 82.1.2.3",
        "120000 linkUp 82.1.2.4",
        "180000 logLine " + errorPage.substr(0, 100),
        "240000 logLine " + portal,
        "300000 linkUp 82.1.2.4",
    };
    EXPECT_THAT(runPages(peer.url("/myip"), 6), ElementsAreArray(expected));

    const auto requests = peer.requests();
    ASSERT_EQ(requests.size(), 6u);
    for (const auto& request : requests) {
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.target, "/myip");
        EXPECT_THAT(request.header("cache-control"), Optional(std::string("no-cache")));
    }
}

TEST_F(LinkSupervisorLanTest, ARefusedConnectionIsLoggedWithTheLibrarysTextAndTriedAgainAMinuteLater) {
    const std::uint16_t port = test::closedPort();
    ASSERT_NE(port, 0);
    const auto events = runPages("http://127.0.0.1:" + std::to_string(port) + "/myip", 2);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0], "0 lanMode");
    for (const auto& [event, at] : {std::pair{events[1], "0 logLine "}, std::pair{events[2], "60000 logLine "}}) {
        EXPECT_THAT(event, ::testing::StartsWith(at));
        EXPECT_THAT(event, HasSubstr("127.0.0.1"));
        EXPECT_THAT(event, HasSubstr("Couldn't connect to server"));
    }
}

}  // namespace
}  // namespace quibnet
