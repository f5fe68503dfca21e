// A flood of connections to the instance socket by a second local user (see LocalUser.h): the
// stop signal is handled as soon as without it. Run alone (RUN_SERIAL) so that the dozen busy
// flooders disturb no other test's timing and no other test disturbs this measure.

#include "LocalUser.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "base/StringTable.h"
#include "common/DaemonRun.h"
#include "common/Process.h"
#include "fakes/TestSupport.h"
#include "platform/Paths.h"

namespace quibnet {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::kStopLimit;
using test::LocalUserTest;

constexpr auto kFloodDelayLimit = 1s;
constexpr int kFlooders = 12;  // fewer, on 15 cores, and the old handler still saw an empty queue now and then

// A dozen processes of another user connecting in a loop: the stop signal is handled as soon as
// without them (within a second of it).
TEST_F(LocalUserTest, AConnectionFloodDoesNotHoldBackTheStop) {
    const auto timedStop = [&](const fs::path& home, const std::string& name) {
        auto daemon = startDaemon(home, name);
        EXPECT_TRUE(waitForStartLines(home)) << errorsOf(name);
        return daemon;
    };
    const auto stop = [&](test::Process& daemon, const std::string& name) {
        const auto began = std::chrono::steady_clock::now();
        daemon.signal(SIGTERM);
        EXPECT_EQ(daemon.wait(kStopLimit), 0) << errorsOf(name);
        return std::chrono::steady_clock::now() - began;
    };
    const fs::path quietHome = ourFolder("quiet");
    seedSettings(quietHome);
    auto quiet = timedStop(quietHome, "quiet");
    const auto withoutFlood = stop(*quiet, "quiet");

    const fs::path home = ourFolder("flooded");
    seedSettings(home);
    auto daemon = timedStop(home, "flooded");
    std::vector<std::unique_ptr<test::Process>> flooders;
    for (int i = 0; i < kFlooders; ++i) {
        flooders.push_back(startPeer("flood", home, "flood-" + std::to_string(i)));
    }
    std::this_thread::sleep_for(500ms);  // the flood in full swing
    const auto withFlood = stop(*daemon, "flooded");
    const auto ms = [](auto d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
    RecordProperty("stop_ms_without_flood", static_cast<int>(ms(withoutFlood)));
    RecordProperty("stop_ms_with_flood", static_cast<int>(ms(withFlood)));
    EXPECT_LE(withFlood, withoutFlood + kFloodDelayLimit)
        << "without: " << ms(withoutFlood) << " ms, with: " << ms(withFlood) << " ms";
    EXPECT_EQ(test::eventTexts(home / kEventLogFileName).back(), tr(str::kSystemStop, kLanguageEnglish));
}

}  // namespace
}  // namespace quibnet
