// How the desktop reports a click on the tray icon, asked of a private session bus: a
// StatusNotifierItem watcher on it means single activations only.

#include <gtest/gtest.h>

#include <systemd/sd-bus.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "common/Process.h"
#include "fakes/TestSupport.h"
#include "platform/TrayHost.h"

namespace quibnet {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kPeerLimit = 20s;
constexpr const char* kSessionBusVariable = "DBUS_SESSION_BUS_ADDRESS";

bool canConnect(const fs::path& socketPath) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

struct BusClose {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};

class TrayHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* previous = std::getenv(kSessionBusVariable);
        previous_ = previous != nullptr ? std::optional<std::string>(previous) : std::nullopt;
        socket_ = tmp_ / "session_bus_socket";
        address_ = "unix:path=" + socket_.string();
        test::Process::Options options;
        options.argv = {"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address_};
        options.errFile = tmp_ / "dbus.err";
        bus_ = std::make_unique<test::Process>(std::move(options));
        ASSERT_TRUE(bus_->started());
        ASSERT_TRUE(test::waitUntil([&] { return canConnect(socket_); }, kPeerLimit))
            << test::readFile(tmp_ / "dbus.err");
        ASSERT_EQ(::setenv(kSessionBusVariable, address_.c_str(), 1), 0);
    }
    void TearDown() override {
        if (previous_) {
            ::setenv(kSessionBusVariable, previous_->c_str(), 1);
        } else {
            ::unsetenv(kSessionBusVariable);
        }
    }

    test::TempDir tmp_;
    fs::path socket_;
    std::string address_;
    std::optional<std::string> previous_;
    std::unique_ptr<test::Process> bus_;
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
    bus_->signal(SIGSTOP);
    ASSERT_EQ(::setenv(kSessionBusVariable, address_.c_str(), 1), 0);
    EXPECT_EQ(trayClicksOfTheDesktop(200ms), TrayClicks::DoubleClick);
    bus_->signal(SIGCONT);
}

}  // namespace
}  // namespace quibnet
