// The dial-up service question against a private D-Bus daemon standing in for the system bus,
// with python-dbusmock owning NetworkManager's name.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "base/StringTable.h"
#include "common/DaemonRun.h"
#include "common/PrivateBus.h"
#include "common/Process.h"
#include "fakes/TestSupport.h"
#include "platform/Paths.h"
#include "platform/linux/SystemInfoLinux.h"

namespace quibnet {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Upper bound for each wait on the mock or the daemon, except the shorter wait for the worker's
// line below.
constexpr auto kPeerLimit = 20s;
constexpr const char* kSystemBusVariable = "DBUS_SYSTEM_BUS_ADDRESS";

// Asks with the default sources, so the answer depends on the machine the test runs on, unlike
// busOnly().
bool pppdInstalledHere() {
    return SystemInfoLinux().pppdInstalled();
}

// The fixture puts the private bus's address in the process environment, so the SystemInfoLinux
// objects asked in the test, the mock and the daemon all meet on the same bus.
class SystemBusTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bus_.ready()) << bus_.errors();
        address_ = bus_.address();
        ASSERT_EQ(::setenv(kSystemBusVariable, address_.c_str(), 1), 0);
    }
    // Runs before the members are destroyed, so the variable is gone before the bus it names.
    void TearDown() override { ::unsetenv(kSystemBusVariable); }

    // A started process has not necessarily taken its bus name yet, so callers poll
    // networkManagerOnSystemBus() before relying on it.
    std::unique_ptr<test::Process> startNetworkManagerMock() {
        test::Process::Options options;
        options.argv = {"/usr/bin/python3",
                        "-m",
                        "dbusmock",
                        "--system",
                        "org.freedesktop.NetworkManager",
                        "/org/freedesktop/NetworkManager",
                        "org.freedesktop.NetworkManager"};
        options.env = {{kSystemBusVariable, address_}};
        options.errFile = tmp_ / "mock.err";
        auto mock = std::make_unique<test::Process>(std::move(options));
        EXPECT_TRUE(mock->started());
        return mock;
    }

    // With no folder to search for pppd, dialUpServiceAvailable() depends on NetworkManager alone,
    // even where pppd is installed.
    static SystemInfoLinux busOnly() {
        SystemInfoSources sources;
        sources.pppdSearchPath = {};
        return SystemInfoLinux(sources);
    }

    test::TempDir tmp_;
    // Declared after tmp_, whose path it needs: members are built in this order and destroyed in
    // reverse, so the folder outlives the bus.
    test::PrivateBus bus_{tmp_.path()};
    std::string address_;
};

TEST_F(SystemBusTest, NetworkManagerCountsWhileItOwnsItsName) {
    // One object answers before, during and after the mock's life, so an answer kept from the
    // first question would fail the test.
    const SystemInfoLinux info = busOnly();
    EXPECT_FALSE(info.networkManagerOnSystemBus()) << "a bus without NetworkManager";
    EXPECT_FALSE(info.dialUpServiceAvailable());

    auto mock = startNetworkManagerMock();
    ASSERT_TRUE(test::waitUntil([&] { return info.networkManagerOnSystemBus(); }, kPeerLimit))
        << test::readFile(tmp_ / "mock.err");
    EXPECT_TRUE(info.dialUpServiceAvailable());

    mock->signal(SIGTERM);
    mock->wait(kPeerLimit);
    EXPECT_TRUE(test::waitUntil([&] { return !info.networkManagerOnSystemBus(); }, kPeerLimit));
}

// The missing dial-up service is said, in the user's language, only when a dial-up entry is
// chosen and neither NetworkManager nor pppd is there.
TEST_F(SystemBusTest, TheDaemonLogsTheMissingDialUpServiceOnlyForAChosenEntryWithoutOne) {
    // Each call needs its own name: it becomes the home folder, so the returned event log holds
    // the lines of that run only. An empty selected means no dial-up entry is chosen.
    auto runDaemon = [&](const std::string& name, const std::string& selected) {
        const fs::path home = tmp_ / name;
        fs::create_directories(home);
        test::writeFile(home / kSettingsFileName,
                        "[MISCELLANEOUS]\r\nCHECKUPDATES=0\r\nCHECKUSERS=0\r\nLANGUAGE=0\r\n"
                        "[RAS]\r\nSELECTED=" +
                            selected + "\r\n");
        test::Process::Options options;
        options.argv = {test::daemonPath().string(), "--home", home.string()};
        options.env = test::isolatedDaemonEnvironment(tmp_.path());
        // Set after the isolated environment is assigned, which would otherwise replace it.
        options.env[kSystemBusVariable] = address_;
        options.outFile = tmp_ / (name + ".out");
        test::Process daemon(std::move(options));
        const std::string delay = tr(str::kSecondsBeforeStarting, kLanguageFrench);
        EXPECT_TRUE(test::waitUntil(
            [&] { return test::readFile(home / kEventLogFileName).find(delay) != std::string::npos; }, kPeerLimit));
        // The question to the bus is asked on a worker: its line may follow the start's lines.
        test::waitUntil(
            [&] {
                return test::readFile(home / kEventLogFileName).find(tr(str::kNoDialUpService, kLanguageFrench)) !=
                       std::string::npos;
            },
            std::chrono::milliseconds(1500));
        // The line was found or 1.5 s have passed. That wait's result is ignored because two of
        // the three runs expect no such line.
        daemon.signal(SIGTERM);
        EXPECT_EQ(daemon.wait(kPeerLimit), 0);
        return test::readFile(home / kEventLogFileName);
    };
    const std::string missing = tr(str::kNoDialUpService, kLanguageFrench);

    // An installed pppd is itself a dial-up service, so the line can be expected only without it.
    if (!pppdInstalledHere()) {
        EXPECT_NE(runDaemon("without", "Home").find(missing), std::string::npos);
    }
    // Runs before the mock starts, so NetworkManager cannot be the reason for the silence.
    EXPECT_EQ(runDaemon("without-entry", "").find(missing), std::string::npos);
    auto mock = startNetworkManagerMock();
    // The name must be owned before the daemon starts, or its question could come too early and
    // log the missing service.
    ASSERT_TRUE(test::waitUntil([&] { return busOnly().networkManagerOnSystemBus(); }, kPeerLimit));
    EXPECT_EQ(runDaemon("with", "Home").find(missing), std::string::npos);
}

}  // namespace
}  // namespace quibnet
