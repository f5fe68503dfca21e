// How the desktop reports a click on the tray icon, asked of a private session bus: a
// StatusNotifierItem watcher on it means single activations only.

#include <gtest/gtest.h>

#include <systemd/sd-bus.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include <unistd.h>

#include "common/PrivateBus.h"
#include "fakes/TestSupport.h"
#include "platform/TrayHost.h"

namespace quibnet {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kSessionBusVariable = "DBUS_SESSION_BUS_ADDRESS";

struct BusClose {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};

class TrayHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* previous = std::getenv(kSessionBusVariable);
        previous_ = previous != nullptr ? std::optional<std::string>(previous) : std::nullopt;
        ASSERT_TRUE(bus_.ready()) << bus_.errors();
        ASSERT_EQ(::setenv(kSessionBusVariable, bus_.address().c_str(), 1), 0);
    }
    void TearDown() override {
        if (previous_) {
            ::setenv(kSessionBusVariable, previous_->c_str(), 1);
        } else {
            ::unsetenv(kSessionBusVariable);
        }
    }

    test::TempDir tmp_;
    test::PrivateBus bus_{tmp_.path()};
    std::optional<std::string> previous_;
};

TEST_F(TrayHostTest, AStatusNotifierWatcherMeansSingleActivations) {
    EXPECT_EQ(trayClicksOfTheDesktop(), TrayClicks::DoubleClick) << "a bus without a watcher: an XEmbed tray";

    // A watcher takes its name, as a StatusNotifierItem host's does.
    sd_bus* raw = nullptr;
    ASSERT_GE(sd_bus_open_user(&raw), 0);
    const std::unique_ptr<sd_bus, BusClose> watcher(raw);
    ASSERT_GE(sd_bus_request_name(watcher.get(), "org.kde.StatusNotifierWatcher", 0), 0);
    EXPECT_EQ(trayClicksOfTheDesktop(), TrayClicks::SingleActivation);
}

TEST_F(TrayHostTest, ABusThatCannotBeAskedMeansDoubleClicks) {
    ASSERT_EQ(::setenv(kSessionBusVariable, ("unix:path=" + (tmp_ / "nobody").string()).c_str(), 1), 0);
    EXPECT_EQ(trayClicksOfTheDesktop(), TrayClicks::DoubleClick);
    // A bus that accepts and never speaks (stopped): the bounded wait gives up.
    bus_.process().signal(SIGSTOP);
    ASSERT_EQ(::setenv(kSessionBusVariable, bus_.address().c_str(), 1), 0);
    EXPECT_EQ(trayClicksOfTheDesktop(200ms), TrayClicks::DoubleClick);
    bus_.process().signal(SIGCONT);
}

}  // namespace
}  // namespace quibnet
