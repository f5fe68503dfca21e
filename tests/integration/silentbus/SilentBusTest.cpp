// The system bus users against a socket of the test that listens and never speaks: the
// NetworkManager question, the log-off, the NetworkManager dial-up layer and the support
// library's shutdown each give up with a failure within their own bounds. A hang shows as the
// case's CTest timeout, so nothing here measures time.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "fakes/TestSupport.h"
#include "platform/SupportLibrary.h"
#include "platform/linux/Logind.h"
#include "platform/linux/NmDialer.h"
#include "platform/linux/SdBus.h"
#include "platform/linux/SystemInfoLinux.h"

namespace quibnet {
namespace {

using namespace std::chrono_literals;

constexpr const char* kSystemBusVariable = "DBUS_SYSTEM_BUS_ADDRESS";
// Connections queue on the socket without being accepted; room for every connection of a case.
constexpr int kBacklog = 16;
constexpr auto kBound = 300ms;

class SilentBusTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string socketPath = (dir_ / "silent_bus").string();
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(listener_, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        ASSERT_LT(socketPath.size(), sizeof addr.sun_path);
        std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
        ASSERT_EQ(::bind(listener_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
        ASSERT_EQ(::listen(listener_, kBacklog), 0);
        // Never the machine's own bus: every connection of these cases goes to the silent socket.
        ASSERT_EQ(::setenv(kSystemBusVariable, ("unix:path=" + socketPath).c_str(), 1), 0);
    }
    void TearDown() override {
        ::unsetenv(kSystemBusVariable);
        if (listener_ >= 0) {
            ::close(listener_);
        }
    }

    test::TempDir dir_;
    int listener_ = -1;
};

TEST_F(SilentBusTest, TheConnectionItselfGivesUpAtItsDeadline) {
    const Result<sdbus::Bus> bus = sdbus::openSystemBus(kBound, kBound);
    ASSERT_FALSE(bus.ok());
    EXPECT_EQ(bus.error().code, ETIMEDOUT);
}

TEST_F(SilentBusTest, TheNetworkManagerQuestionAnswersNo) {
    SystemInfoSources sources;
    sources.pppdSearchPath = {};
    sources.busTimeout = kBound;
    const SystemInfoLinux info(sources);
    EXPECT_FALSE(info.networkManagerOnSystemBus());
    EXPECT_FALSE(info.dialUpServiceAvailable());
}

TEST_F(SilentBusTest, TheLogOffFails) {
    for (const std::optional<std::string>& session : {std::optional<std::string>(), std::optional<std::string>("c7")}) {
        LogindSessionManager manager(LogindSessionManager::Options{session, kBound});
        const Result<void> ended = manager.terminateSession();
        ASSERT_FALSE(ended.ok());
        EXPECT_EQ(ended.error().code, ETIMEDOUT) << ended.error().text;
    }
}

TEST_F(SilentBusTest, TheNetworkManagerLayerFailsEachRequest) {
    NmDialerOptions options;
    options.callTimeout = kBound;
    options.dialTimeout = 2s;
    NmDialer dialer(options);
    EXPECT_FALSE(dialer.entries().ok());
    EXPECT_FALSE(dialer.activeConnections().ok());
    ConnHandle handle = 1;
    EXPECT_EQ(dialer.dial("DSL", "user", "secret", handle, {}), nm::kBusUnavailable);
    EXPECT_EQ(handle, 0u);
}

TEST_F(SilentBusTest, TheSupportLibrarysShutdownReturnsZero) {
    const SupportLibrary library = SupportLibrary::load(test::binaryDir() / "bin");
    ASSERT_TRUE(library.loaded());
    ASSERT_TRUE(static_cast<bool>(library.functions().mySystemShutDown));
    EXPECT_EQ(library.functions().mySystemShutDown(1), 0);
}

}  // namespace
}  // namespace quibnet
