// The NetworkManager backend against python-dbusmock's networkmanager template on a private bus.
//
// The template activates a profile at once and knows nothing of secret agents, so the harness
// scripts what NetworkManager would do (NmMock.cpp, qn_*): ActivateConnection picks the device
// for "/" and can leave the activation in progress; the test then plays NetworkManager's part
// of the activation: state changes with their reasons, device failures, and the GetSecrets calls
// to the agent, sent from the connection that owns NetworkManager's name. A monitor sees every
// message on the bus, so the password's whole road can be checked.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "common/NmMock.h"
#include "fakes/TestSupport.h"
#include "platform/linux/DialerFactory.h"
#include "platform/linux/NmDialer.h"
#include "platform/linux/PppDialer.h"

namespace quibnet {
namespace {

using namespace std::chrono_literals;
using test::BusRecord;
using test::NmMock;

// The password of every dial here; it must travel in the agent's answer to NetworkManager only.
constexpr const char* kCanary = "Canary-Pw-7f3e9a21";
// askSecrets hands back a refusal as the word error and the D-Bus error name, so one string
// comparison covers both an answer and a refusal.
constexpr const char* kNoSecrets = "error org.freedesktop.NetworkManager.SecretAgent.NoSecrets";
// States 1 to 4 belong to the active connection and go to scriptActivation and setActiveState.
// kDeviceFailed below is on the device's own scale and goes to setDeviceState; the two scales must
// not be mixed.
constexpr std::uint32_t kActivating = 1;
constexpr std::uint32_t kActivated = 2;
constexpr std::uint32_t kDeactivating = 3;
constexpr std::uint32_t kDeactivated = 4;
constexpr std::uint32_t kDeviceFailed = 120;
// Bits of the flags argument of GetSecrets, to be combined with |: a repeated request in these
// tests carries 0x1 | 0x2 = 0x3.
constexpr std::uint32_t kAllowInteraction = 0x1;
constexpr std::uint32_t kRequestNew = 0x2;

// A dial on a thread of its own, as the supervisor makes it.
class BackgroundDial {
public:
    // The lambda takes a std::stop_token last, so std::jthread passes its own token and stop()
    // reaches the dial through it. The entry and password are moved into the thread, but the
    // dialer is held by reference and must outlive this object; the thread also holds this, so the
    // object must stay where it is.
    BackgroundDial(Dialer& dialer, std::string entry, std::string password)
        : thread_([this, &dialer, entry = std::move(entry), password = std::move(password)](std::stop_token stop) {
              code_ = dialer.dial(entry, "bob", password, handle_, stop);
          }) {}
    // Asks only; it does not wait. code() or handle() then waits for the dial to return.
    void stop() { thread_.request_stop(); }
    // Joins before reading, so the thread's write to code_ is finished and visible. The call
    // blocks until the dial returns, so a test first plays the end of the activation or calls
    // stop(); otherwise it waits for the dial's own time-out.
    int code() {
        join();
        return code_;
    }
    ConnHandle handle() {
        join();
        return handle_;
    }

private:
    // A test may call code() and then handle(), and both come here. After the first join the
    // thread is no longer joinable, and joining it again would throw.
    void join() {
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    int code_ = -1;
    ConnHandle handle_ = 0;
    // Declared last on purpose: members are built in this order, so code_ and handle_ have their
    // first values before the thread can write to them. Destruction runs the other way, and the
    // jthread requests a stop and joins while both still exist, which also ends a dial left over
    // by a failed assertion.
    std::jthread thread_;
};

// Builds the text of a Python dictionary that the mock evaluates, hence dbus.UInt32 inside it. The
// id goes in as it is, so it must hold no quote or backslash. The flags decide whether the agent
// may answer: the tests use 2 for a password that is not saved and 0 for one the profile keeps
// itself.
std::string pppoeProfile(const std::string& id, std::uint32_t passwordFlags) {
    return "{'connection': {'id': '" + id +
           "', 'type': 'pppoe'}, 'pppoe': {'username': 'bob', 'password-flags': dbus.UInt32(" +
           std::to_string(passwordFlags) + ")}}";
}

// Each test has its own mock with one Ethernet device, a temporary folder in place of the sysfs
// network tree, and a clock it moves by hand. Activations succeed at once unless a test scripts
// them again with kActivating; such a test dials through BackgroundDial, waits in
// activationInProgress and then supplies the outcome itself.
class NmDialerTest : public ::testing::Test {
protected:
    void SetUp() override { startMock(true); }

    void startMock(bool withAgentManager) {
        auto started = mock_.start(withAgentManager);
        // A fatal failure here only leaves startMock, but GoogleTest does not run the test body
        // after a fatal failure in SetUp, so no test goes on without its mock.
        ASSERT_TRUE(started.ok()) << started.error().text;
        device_ = mock_.addEthernetDevice("eth0", "eth0");
        mock_.scriptActivation(device_, kActivated);
    }

    NmDialerOptions options() {
        NmDialerOptions o;
        o.dialTimeout = 20s;
        o.statePollPeriod = 100ms;
        o.sysClassNet = sysfs_.path();
        // The dialer calls back into the fixture for the time, so it must not outlive it. This
        // clock serves the connection's duration, not the dial's limit: the time-out test never
        // moves nowMs_ and still expects kDialTimedOut.
        o.monotonicMs = [this] { return nowMs_.load(); };
        return o;
    }

    // Waits until the nth dial has started its activation and read its state once; the path.
    std::string activationInProgress(std::size_t nth = 1) {
        // The monitor's records span the whole test, so a loop that dials several times passes its
        // running number: with nth = 3 the first two ActivateConnection calls are counted and
        // passed over. A result of 0 means that no such call came in time.
        const std::size_t called = mock_.monitor().waitFor([&, seen = std::size_t{0}](const BusRecord& r) mutable {
            return r.type == SD_BUS_MESSAGE_METHOD_CALL && r.member == "ActivateConnection" && ++seen == nth;
        });
        // EXPECT and ADD_FAILURE rather than ASSERT: the ASSERT macros return without a value and
        // do not compile in a function that returns a string.
        EXPECT_NE(called, 0u) << "no activation";
        const auto paths = mock_.activePaths();
        if (called == 0 || paths.empty()) {
            ADD_FAILURE() << "no active connection";
            return {};
        }
        const std::string path = paths.back();
        // The search starts from the activation found above. An object path can be handed out
        // again, so a Get left from an earlier dial could match otherwise, and the test would
        // change the state before this dial had looked at it.
        EXPECT_NE(mock_.monitor().waitFor([&](const BusRecord& r) { return r.member == "Get" && r.path == path; }, 10s,
                                          called),
                  0u);
        return path;
    }

    NmMock mock_;
    std::string device_;
    test::TempDir sysfs_;
    // Atomic because a dial on a BackgroundDial thread may read the clock while the test's thread
    // holds the fixture.
    std::atomic<std::int64_t> nowMs_{5'000'000};
};

TEST_F(NmDialerTest, EntriesAreTheIdsOfTheSavedProfiles) {
    mock_.addProfile(pppoeProfile("DSL", 2));
    mock_.addProfile("{'connection': {'id': 'Mobile', 'type': 'gsm'}, 'gsm': {'apn': 'internet'}}");
    // The Wi-Fi profile is made by the template's own method, not by addProfile. The entry
    // expected below is its third argument, 'Home', and not the second, 'home'.
    ASSERT_TRUE(
        mock_
            .py("wifi = objects[QN_NM].AddWiFiDevice('wlan0', 'wlan0', 30)\n"
                "objects[QN_NM].AddAccessPoint(wifi, 'ap0', 'Home', '00:11:22:33:44:55', 2, 2437, 54000, 80, 0)\n"
                "objects[QN_NM].AddWiFiConnection(wifi, 'home', 'Home', '')")
            .ok());

    NmDialer dialer(options());
    auto entries = dialer.entries();
    ASSERT_TRUE(entries.ok()) << entries.error().text;
    // Profiles of three types are listed alike, in the order in which they were added.
    EXPECT_EQ(*entries, (std::vector<std::string>{"DSL", "Mobile", "Home"}));
}

TEST_F(NmDialerTest, DialActivatesTheSelectedProfileAndWatchesIt) {
    // Added first, so that a dialer which simply took the first profile would activate the wrong
    // path and fail the comparison below.
    mock_.addProfile(pppoeProfile("Other", 2));
    const std::string dsl = mock_.addProfile(pppoeProfile("DSL", 2));
    NmDialer dialer(options());

    ConnHandle handle = 0;
    ASSERT_EQ(dialer.dial("DSL", "bob", kCanary, handle, {}), 0) << dialer.errorText(nm::kBusUnavailable);
    EXPECT_NE(handle, 0u);
    // The profile itself, "/" for the device and the specific object: NetworkManager chooses.
    EXPECT_EQ(mock_.methodCalls(NmMock::kManagerPath, "ActivateConnection"),
              (std::vector<std::vector<std::string>>{{dsl, "/", "/"}}));
    EXPECT_EQ(dialer.status(handle), ConnStatus::Connected);

    auto active = dialer.activeConnections();
    ASSERT_TRUE(active.ok()) << active.error().text;
    ASSERT_EQ(active->size(), 1u);
    // The list gives the same handle as dial did, so a caller can match a listed connection with
    // the one it started.
    EXPECT_EQ((*active)[0].handle, handle);
    EXPECT_EQ((*active)[0].entryName, "DSL");
    EXPECT_EQ((*active)[0].deviceType, "pppoe");
    EXPECT_EQ((*active)[0].deviceName, "eth0");
    // A number that was not handed out has to be told apart from a connection that is down.
    EXPECT_EQ(dialer.status(handle + 1000), ConnStatus::InvalidHandle);
}

TEST_F(NmDialerTest, AnUnknownEntryIsNotActivated) {
    mock_.addProfile(pppoeProfile("DSL", 2));
    NmDialer dialer(options());
    // Starts at a value other than 0, so the check below shows that a failed dial resets it
    // instead of leaving the caller's old number in place.
    ConnHandle handle = 77;
    // Entry names compare case-sensitively.
    EXPECT_EQ(dialer.dial("dsl", "bob", kCanary, handle, {}), nm::kEntryNotFound);
    EXPECT_EQ(handle, 0u);
    EXPECT_TRUE(mock_.methodCalls(NmMock::kManagerPath, "ActivateConnection").empty());
    EXPECT_FALSE(dialer.errorText(nm::kEntryNotFound).empty());
}

// A link that drops is seen, hung up and dialled again; the new connection has a new handle even
// where NetworkManager hands out the same object path again (the template does).
TEST_F(NmDialerTest, ADroppedConnectionIsSeenAndActivatedAgain) {
    struct Case {
        const char* name;
        bool stillListed;  // deactivated but still listed, or gone from the list at once
    };
    for (const Case& c : {Case{"deactivated", true}, Case{"removed", false}}) {
        SCOPED_TRACE(c.name);
        // Both cases share one mock, so each gets a profile name of its own: DSL-deactivated, then
        // DSL-removed.
        mock_.addProfile(pppoeProfile(std::string("DSL-") + c.name, 2));
        NmDialer dialer(options());
        ConnHandle first = 0;
        ASSERT_EQ(dialer.dial(std::string("DSL-") + c.name, "bob", kCanary, first, {}), 0);
        ASSERT_EQ(dialer.status(first), ConnStatus::Connected);
        const std::string path = mock_.activePaths().back();

        // The two ways differ in what is left to do. While NetworkManager still lists the
        // connection, the handle stays known as NotConnected and hangUp sends one
        // DeactivateConnection for its path. Once the connection is gone from the list, the handle
        // is invalid without any hangUp.
        if (c.stillListed) {
            mock_.setActiveState(path, kDeactivated, nm::kActiveReasonDeviceDisconnected);
            EXPECT_EQ(dialer.status(first), ConnStatus::NotConnected);
            // Counted before and after, so only the call made by this hangUp is judged.
            const auto before = mock_.methodCalls(NmMock::kManagerPath, "DeactivateConnection").size();
            ASSERT_TRUE(dialer.hangUp(first).ok());
            const auto calls = mock_.methodCalls(NmMock::kManagerPath, "DeactivateConnection");
            ASSERT_EQ(calls.size(), before + 1);
            EXPECT_EQ(calls.back(), std::vector<std::string>{path});
        } else {
            mock_.removeActive(device_, path);
        }
        EXPECT_EQ(dialer.status(first), ConnStatus::InvalidHandle);
        // Both branches end in the same place: the handle is spent, and a further hangUp reports
        // an error.
        EXPECT_FALSE(dialer.hangUp(first).ok());

        ConnHandle second = 0;
        ASSERT_EQ(dialer.dial(std::string("DSL-") + c.name, "bob", kCanary, second, {}), 0);
        EXPECT_NE(second, first);
        EXPECT_EQ(mock_.activePaths().back(), path);  // the same path again...
        EXPECT_EQ(dialer.status(second), ConnStatus::Connected);
        EXPECT_EQ(dialer.status(first), ConnStatus::InvalidHandle);  // ...but not the old handle
        ASSERT_TRUE(dialer.hangUp(second).ok());
        EXPECT_EQ(dialer.status(second), ConnStatus::InvalidHandle);
    }
}

// A failed activation gives NetworkManager's reason: the device's when the active connection only
// says that its device went away.
TEST_F(NmDialerTest, AFailedActivationGivesNetworkManagersReason) {
    struct Case {
        const char* name;
        std::uint32_t deviceReason;  // 0: the device says nothing
        std::uint32_t activeState;   // 0: the active connection disappears instead
        std::uint32_t activeReason;
        int code;
    };
    // The expected code is a base plus NetworkManager's number, with one base for each source.
    // Active reason 3 shows the choice: with device reason 14 the code is kDeviceReasonBase + 14,
    // and with no device reason it stays kActiveReasonBase + 3. The kDeactivating row shows that
    // the dial fails at that state without waiting for kDeactivated, and the last row that a
    // device reason is enough when the active connection has vanished.
    const Case cases[] = {
        {"no secrets", 0, kDeactivated, 9, nm::kActiveReasonBase + 9},
        {"login failed", 0, kDeactivated, 10, nm::kActiveReasonBase + 10},
        {"the PPP link failed on the device", 14, kDeactivated, 3, nm::kDeviceReasonBase + 14},
        {"device gone without a reason", 0, kDeactivated, 3, nm::kActiveReasonBase + 3},
        {"deactivating after a time-out", 0, kDeactivating, 6, nm::kActiveReasonBase + 6},
        {"no carrier, then the activation vanishes", 25, 0, 0, nm::kDeviceReasonBase + 25},
    };
    // Leaves every activation of the loop in progress, so that the outcome comes from the table.
    mock_.scriptActivation(device_, kActivating);
    std::size_t n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string entry = "DSL" + std::to_string(++n);
        mock_.addProfile(pppoeProfile(entry, 2));
        NmDialer dialer(options());
        BackgroundDial dial(dialer, entry, kCanary);
        const std::string path = activationInProgress(n);
        // The device fails first. The change to the active connection can end the dial at once,
        // and the device's reason has to be readable by then.
        if (c.deviceReason != 0) {
            mock_.setDeviceState(device_, kDeviceFailed, c.deviceReason);
        }
        if (c.activeState != 0) {
            mock_.setActiveState(path, c.activeState, c.activeReason);
        } else {
            mock_.removeActive(device_, path);
        }
        EXPECT_EQ(dial.code(), c.code);
        const std::string text = dialer.errorText(c.code);
        EXPECT_FALSE(text.empty());
        // Each reason number in the table needs a wording of its own, not the fallback text.
        EXPECT_EQ(text.find("Unknown reason"), std::string::npos) << text;
        // The handle follows the active connection: a failed one that still exists must be
        // returned so that it can be hung up, while one that has vanished leaves nothing to hang
        // up and the handle is 0.
        if (c.activeState != 0) {
            // What is left is the caller's to hang up.
            ASSERT_NE(dial.handle(), 0u);
            EXPECT_TRUE(dialer.hangUp(dial.handle()).ok());
            EXPECT_EQ(dialer.status(dial.handle()), ConnStatus::InvalidHandle);
        } else {
            EXPECT_EQ(dial.handle(), 0u);
        }
        // Clears the reason for the next case, which uses the same device. Without this, reason 14
        // of the third case could still be found in the fourth, which expects the active
        // connection's own reason 3.
        mock_.setDeviceState(device_, 30, 0);
    }
}

TEST_F(NmDialerTest, ARefusedActivationGivesTheBusMessage) {
    mock_.addProfile(pppoeProfile("DSL", 2));
    // The third argument makes ActivateConnection fail with this text, so no active connection
    // comes into being and the handle below stays 0.
    mock_.scriptActivation(device_, kActivated, "Connection 'DSL' is not available on device eth0");
    NmDialer dialer(options());
    ConnHandle handle = 0;
    EXPECT_EQ(dialer.dial("DSL", "bob", kCanary, handle, {}), nm::kActivationRefused);
    EXPECT_EQ(handle, 0u);
    // The text must come from the same dialer that was refused: it carries the message of that
    // refusal, which the bare code cannot hold.
    const std::string text = dialer.errorText(nm::kActivationRefused);
    EXPECT_NE(text.find("Connection 'DSL' is not available on device eth0"), std::string::npos) << text;
}

TEST_F(NmDialerTest, AnActivationThatNeverEndsTimesOutAndCanBeHungUp) {
    mock_.addProfile(pppoeProfile("DSL", 2));
    mock_.scriptActivation(device_, kActivating);
    NmDialerOptions o = options();
    // With a poll every 100 ms this leaves room for about three looks at the state, enough to see
    // it still activating before the limit.
    o.dialTimeout = 300ms;
    NmDialer dialer(o);
    ConnHandle handle = 0;
    EXPECT_EQ(dialer.dial("DSL", "bob", kCanary, handle, {}), nm::kDialTimedOut);
    // A time-out ends the wait, not the activation. The handle is returned so that the caller can
    // end it, and until then its status is NotConnected rather than InvalidHandle.
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(dialer.status(handle), ConnStatus::NotConnected);
    EXPECT_TRUE(dialer.hangUp(handle).ok());
    EXPECT_EQ(dialer.status(handle), ConnStatus::InvalidHandle);
}

TEST_F(NmDialerTest, AStopRequestEndsTheWait) {
    mock_.addProfile(pppoeProfile("DSL", 2));
    mock_.scriptActivation(device_, kActivating);
    NmDialerOptions o = options();
    o.dialTimeout = 60s;  // far beyond the test's own limit: only the stop can end it in time
    NmDialer dialer(o);
    BackgroundDial dial(dialer, "DSL", kCanary);
    // The stop has to fall into the wait for the activation. Sent sooner, it could end the dial
    // before ActivateConnection, and there would be no handle to check.
    activationInProgress();
    dial.stop();
    EXPECT_EQ(dial.code(), nm::kDialStopped);
    EXPECT_NE(dial.handle(), 0u);  // still activating: the caller may hang it up

    ConnHandle handle = 0;
    std::stop_source stopped;
    stopped.request_stop();
    // With a token that is already stopped, dial returns before it reaches NetworkManager: the
    // count below is still 1, from the first dial.
    EXPECT_EQ(dialer.dial("DSL", "bob", kCanary, handle, stopped.get_token()), nm::kDialStopped);
    EXPECT_EQ(mock_.methodCalls(NmMock::kManagerPath, "ActivateConnection").size(), 1u);
}

TEST_F(NmDialerTest, ProjectionIsTheIpv4ConfigurationOfTheConnection) {
    struct Case {
        const char* name;
        const char* peer;
        const char* gateway;
        const char* server;
    };
    // The peer's address is the server when there is one; otherwise the gateway takes its place.
    const Case cases[] = {
        {"point-to-point: the peer", "10.64.64.64", "", "10.64.64.64"},
        {"no peer: the gateway", "", "192.168.1.254", "192.168.1.254"},
    };
    std::size_t n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string entry = "DSL" + std::to_string(++n);
        mock_.addProfile(pppoeProfile(entry, 2));
        NmDialer dialer(options());
        ConnHandle handle = 0;
        ASSERT_EQ(dialer.dial(entry, "bob", kCanary, handle, {}), 0);
        EXPECT_FALSE(dialer.projection(handle).ok());  // no IPv4 configuration yet
        const std::string path = mock_.activePaths().back();
        ASSERT_TRUE(mock_.py("qn_ip4('" + path + "', '82.66.1.2', 32, '" + c.gateway + "', '" + c.peer + "')").ok());
        auto projection = dialer.projection(handle);
        ASSERT_TRUE(projection.ok()) << projection.error().text;
        EXPECT_EQ(projection->localAddress, "82.66.1.2");
        EXPECT_EQ(projection->serverAddress, c.server);
    }
}

TEST_F(NmDialerTest, StatisticsAreTheDeviceCountersLessTheBaseline) {
    const auto dir = sysfs_.path() / "eth0" / "statistics";
    std::filesystem::create_directories(dir);
    // Packets are derived from the bytes, so 1'000'000 received bytes make 10'000 frames. No file
    // for sent packets is written, and statistics must succeed all the same.
    auto counters = [&](int rx, int tx) {
        test::writeFile(dir / "rx_bytes", std::to_string(rx) + "\n");
        test::writeFile(dir / "tx_bytes", std::to_string(tx) + "\n");
        test::writeFile(dir / "rx_packets", std::to_string(rx / 100) + "\n");
    };
    counters(1'000'000, 300'000);
    // The file counts in megabits per second: 100 becomes the 100'000'000 bits per second expected
    // below.
    test::writeFile(sysfs_.path() / "eth0" / "speed", "100\n");
    mock_.addProfile(pppoeProfile("DSL", 2));
    NmDialer dialer(options());
    ConnHandle handle = 0;
    ASSERT_EQ(dialer.dial("DSL", "bob", kCanary, handle, {}), 0);

    nowMs_ += 42'000;
    auto s = dialer.statistics(handle);
    ASSERT_TRUE(s.ok()) << s.error().text;
    // dial sets no baseline: until clearStatistics is called, the figures are the device's full
    // counters, with what it carried before the dial.
    EXPECT_EQ(s->bytesReceived, 1'000'000u);
    EXPECT_EQ(s->bytesSent, 300'000u);
    EXPECT_EQ(s->framesReceived, 10'000u);
    EXPECT_EQ(s->bitsPerSecond, 100'000'000u);
    EXPECT_EQ(s->connectDurationMs, 42'000u);  // since the dial saw it activated

    // Makes the present counters the baseline. Afterwards 1'500'000 - 1'000'000 gives 500'000
    // bytes received, 400'000 - 300'000 gives 100'000 sent, and 15'000 - 10'000 gives 5'000
    // frames.
    ASSERT_TRUE(dialer.clearStatistics(handle).ok());
    counters(1'500'000, 400'000);
    nowMs_ += 1'000;
    s = dialer.statistics(handle);
    ASSERT_TRUE(s.ok()) << s.error().text;
    EXPECT_EQ(s->bytesReceived, 500'000u);
    EXPECT_EQ(s->bytesSent, 100'000u);
    EXPECT_EQ(s->framesReceived, 5'000u);
    EXPECT_EQ(s->connectDurationMs, 43'000u);  // the time connected is not a counter

    EXPECT_FALSE(dialer.statistics(handle + 1000).ok());
}

// The password's road: to NetworkManager alone, in the agent's answer for the profile being
// dialled alone; in no call that the mock records, in no other message on the bus.
TEST_F(NmDialerTest, ThePasswordGoesOnlyToNetworkManagerInTheAgentsAnswer) {
    const std::string other = mock_.addProfile(pppoeProfile("Other", 2));
    const std::string dsl = mock_.addProfile(pppoeProfile("DSL", 2));
    // The agent is registered for the length of a dial, so the activation is held open while the
    // questions below are asked.
    mock_.scriptActivation(device_, kActivating);
    NmDialer dialer(options());
    BackgroundDial dial(dialer, "DSL", kCanary);
    const std::string path = activationInProgress();
    // The sender of Register is the dialer's unique bus name, the address to which GetSecrets must
    // go.
    const std::string agent = mock_.monitor().waitForCallSender("Register");
    ASSERT_FALSE(agent.empty());
    EXPECT_EQ(mock_.methodCalls(NmMock::kAgentManagerPath, "Register"),
              (std::vector<std::vector<std::string>>{{"org.quibnet.agent"}}));

    // askSecrets reports the password as its SHA-256, so the plain text stays out of the mock's
    // results and log, which are searched for it further down.
    EXPECT_EQ(mock_.askSecrets(agent, dsl, "pppoe", kAllowInteraction), "pppoe.password=" + test::sha256Hex(kCanary));
    EXPECT_EQ(mock_.askSecrets(agent, other, "pppoe", kAllowInteraction), kNoSecrets);
    // The right profile is not enough: a request for another of its settings gets nothing either.
    EXPECT_EQ(mock_.askSecrets(agent, dsl, "802-1x", kAllowInteraction), kNoSecrets);

    // Anyone else on the bus who asks is refused.
    sd_bus_error error = SD_BUS_ERROR_NULL;
    // Sent over the test's own connection, which does not own NetworkManager's name; path, setting
    // and flags are those of the request answered above, so the sender alone makes the difference.
    // The two zeros are an empty connection dictionary and an empty list of hints.
    const int r = sd_bus_call_method(mock_.control(), agent.c_str(), "/org/freedesktop/NetworkManager/SecretAgent",
                                     "org.freedesktop.NetworkManager.SecretAgent", "GetSecrets", &error, nullptr,
                                     "a{sa{sv}}osasu", 0, dsl.c_str(), "pppoe", 0, kAllowInteraction);
    EXPECT_LT(r, 0);
    // The name is checked because a negative result alone could also mean a missing object or a
    // time-out.
    EXPECT_TRUE(sd_bus_error_has_name(&error, "org.freedesktop.NetworkManager.SecretAgent.PermissionDenied"))
        << (error.name != nullptr ? error.name : "no error");
    sd_bus_error_free(&error);

    // Comes after all the questions: when the dial ends it unregisters the agent, and nobody would
    // answer any more.
    mock_.setActiveState(path, kActivated, nm::kActiveReasonNone);
    EXPECT_EQ(dial.code(), 0);
    EXPECT_EQ(mock_.methodCalls(NmMock::kAgentManagerPath, "Unregister").size(), 1u);
    EXPECT_TRUE(mock_.methodCalls(dsl, "Update").empty());  // never written into the profile

    EXPECT_EQ(mock_.allRecordedCalls().find(kCanary), std::string::npos);
    EXPECT_EQ(mock_.mockLog().find(kCanary), std::string::npos);
    const auto records = mock_.monitor().records();
    const std::string nm = mock_.owner();
    std::vector<BusRecord> carrying;
    for (const auto& record : records) {
        if (record.dump.find(kCanary) != std::string::npos) {
            carrying.push_back(record);
        }
    }
    // Of the four requests above just one was answered with the password, so just one message may
    // hold it.
    ASSERT_EQ(carrying.size(), 1u);
    const BusRecord& answer = carrying[0];
    EXPECT_EQ(answer.type, SD_BUS_MESSAGE_METHOD_RETURN);
    EXPECT_EQ(answer.sender, agent);
    EXPECT_EQ(answer.destination, nm);
    // A reply names its request by cookie. Cookies are counted separately on each connection, so
    // the number proves the match only together with the request's sender and destination.
    bool answersNetworkManagersRequest = false;
    for (const auto& record : records) {
        answersNetworkManagersRequest =
            answersNetworkManagersRequest ||
            (record.type == SD_BUS_MESSAGE_METHOD_CALL && record.member == "GetSecrets" && record.sender == nm &&
             record.destination == agent && record.cookie == answer.replyCookie &&
             record.dump.find(dsl) != std::string::npos);
    }
    EXPECT_TRUE(answersNetworkManagersRequest);
}

// What the agent gives, by the kind of profile and where its password is kept.
TEST_F(NmDialerTest, TheAgentAnswersByProfileKindAndPasswordFlags) {
    struct Case {
        const char* name;
        const char* settings;  // beside the 'connection' setting
        const char* type;
        const char* setting;
        const char* answer;  // "H" stands for the password's SHA-256
    };
    // The agent answers for flags 1 and 2, and not where the flags are absent or 4. For a VPN the
    // flags are text inside the 'data' dictionary, and the password comes back under vpn.secrets
    // instead of directly under the setting.
    const Case cases[] = {
        {"PPPoE, not saved", "'pppoe': {'username': 'bob', 'password-flags': dbus.UInt32(2)}", "pppoe", "pppoe",
         "pppoe.password=H"},
        {"mobile, agent-owned", "'gsm': {'apn': 'internet', 'password-flags': dbus.UInt32(1)}", "gsm", "gsm",
         "gsm.password=H"},
        {"VPN, not saved",
         "'vpn': {'service-type': 'org.freedesktop.NetworkManager.l2tp', "
         "'data': dbus.Dictionary({'user': 'bob', 'password-flags': '2'}, signature='ss')}",
         "vpn", "vpn", "vpn.secrets.password=H"},
        {"PPPoE keeping its own password", "'pppoe': {'username': 'bob'}", "pppoe", "pppoe", kNoSecrets},
        {"PPPoE without a password", "'pppoe': {'username': 'bob', 'password-flags': dbus.UInt32(4)}", "pppoe", "pppoe",
         kNoSecrets},
    };
    mock_.scriptActivation(device_, kActivating);
    std::size_t n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string entry = "Profile" + std::to_string(++n);
        const std::string profile =
            mock_.addProfile("{'connection': {'id': '" + entry + "', 'type': '" + c.type + "'}, " + c.settings + "}");
        NmDialer dialer(options());
        BackgroundDial dial(dialer, entry, kCanary);
        const std::string path = activationInProgress(n);
        // Each dial registers an agent anew, from a new dialer, so the nth Register belongs to the
        // nth case.
        const std::string agent = mock_.monitor().waitForCallSender("Register", n);
        ASSERT_FALSE(agent.empty());
        std::string expected = c.answer;
        // Puts the hash in place of the H: in "pppoe.password=H" the "=" is at 14, so the one
        // character at 15 is replaced. kNoSecrets has no "=H" and stays as it is.
        if (auto h = expected.find("=H"); h != std::string::npos) {
            expected.replace(h + 1, 1, test::sha256Hex(kCanary));
        }
        EXPECT_EQ(mock_.askSecrets(agent, profile, c.setting, kAllowInteraction), expected);
        mock_.setActiveState(path, kActivated, nm::kActiveReasonNone);
        // The dial follows NetworkManager's state and not the agent's answer: it succeeds even in
        // the cases where the agent gave nothing.
        EXPECT_EQ(dial.code(), 0);
    }
}

TEST_F(NmDialerTest, APasswordAskedForAgainWasRefused) {
    const std::string dsl = mock_.addProfile(pppoeProfile("DSL", 2));
    mock_.scriptActivation(device_, kActivating);
    NmDialer dialer(options());
    BackgroundDial dial(dialer, "DSL", kCanary);
    const std::string path = activationInProgress();
    const std::string agent = mock_.monitor().waitForCallSender("Register");
    EXPECT_EQ(mock_.askSecrets(agent, dsl, "pppoe", kAllowInteraction), "pppoe.password=" + test::sha256Hex(kCanary));
    // NetworkManager asks for new secrets: ours were wrong, and giving them again would loop.
    EXPECT_EQ(mock_.askSecrets(agent, dsl, "pppoe", kAllowInteraction | kRequestNew), kNoSecrets);
    mock_.setActiveState(path, kDeactivated, nm::kActiveReasonNoSecrets);
    // The dial has to remember that the agent was asked a second time. That turns the general
    // reason, no secrets, into the more useful news that the password was refused.
    EXPECT_EQ(dial.code(), nm::kPasswordRefused);
}

TEST_F(NmDialerTest, AProfileKeepingItsOwnPasswordIsNeverGivenOurs) {
    const std::string dsl = mock_.addProfile(pppoeProfile("DSL", 0));
    mock_.scriptActivation(device_, kActivating);
    NmDialer dialer(options());
    BackgroundDial dial(dialer, "DSL", kCanary);
    const std::string path = activationInProgress();
    const std::string agent = mock_.monitor().waitForCallSender("Register");
    EXPECT_EQ(mock_.askSecrets(agent, dsl, "pppoe", kAllowInteraction), kNoSecrets);
    mock_.setActiveState(path, kDeactivated, nm::kActiveReasonNoSecrets);
    // The same final reason as after a refused password, but here the agent held ours back because
    // of the profile's flags, so the user must be told something else.
    EXPECT_EQ(dial.code(), nm::kPasswordKeptByProfile);
    EXPECT_NE(dialer.errorText(nm::kPasswordKeptByProfile).find("password"), std::string::npos);
}

class NmDialerWithoutAgentManagerTest : public NmDialerTest {
protected:
    // Hides the base SetUp, so the mock is started once, without the object at which agents
    // register.
    void SetUp() override { startMock(false); }
};

// A NetworkManager that takes no agent (the template has no agent manager): a profile with its
// own secrets still dials.
TEST_F(NmDialerWithoutAgentManagerTest, AProfileWithItsOwnSecretsStillDials) {
    mock_.addProfile(pppoeProfile("DSL", 0));
    NmDialer dialer(options());
    ConnHandle handle = 0;
    // Failing to register the agent must not end the dial, for this profile does not need one.
    EXPECT_EQ(dialer.dial("DSL", "bob", kCanary, handle, {}), 0);
    EXPECT_EQ(dialer.status(handle), ConnStatus::Connected);
}

TEST_F(NmDialerTest, WithoutNetworkManagerEverythingFailsCleanly) {
    mock_.addProfile(pppoeProfile("DSL", 2));
    NmDialer dialer(options());
    ConnHandle handle = 0;
    // Connects first, so that there is a handle whose fate can be checked after NetworkManager has
    // gone.
    ASSERT_EQ(dialer.dial("DSL", "bob", kCanary, handle, {}), 0);

    mock_.stopMock();
    auto entries = dialer.entries();
    ASSERT_FALSE(entries.ok());
    EXPECT_FALSE(entries.error().text.empty());
    EXPECT_FALSE(dialer.activeConnections().ok());
    // Gone with NetworkManager: a supervisor waiting for the handle to go can go on and dial.
    EXPECT_EQ(dialer.status(handle), ConnStatus::InvalidHandle);
    ConnHandle again = 0;
    EXPECT_EQ(dialer.dial("DSL", "bob", kCanary, again, {}), nm::kBusUnavailable);
    // errorTextOf gives the fixed wording for the code; the dialer's text must be longer, as it
    // adds what it learnt from the failure.
    EXPECT_GT(dialer.errorText(nm::kBusUnavailable).size(), nm::errorTextOf(nm::kBusUnavailable, 0ms).size());
}

TEST_F(NmDialerTest, TheFactoryTakesNetworkManagerWhenItIsOnTheBus) {
    DialerFactoryOptions o;
    // Points to a program that does not exist, so that a pppd installed on the machine cannot
    // satisfy "auto" once NetworkManager has gone.
    o.pppd.pppdPath = mock_.folder() / "no-pppd";
    auto automatic = createDialer("auto", o);
    ASSERT_TRUE(automatic.ok()) << automatic.error().text;
    EXPECT_NE(dynamic_cast<NmDialer*>(automatic->get()), nullptr);
    // A backend asked for by name is made without looking whether it can work: pppd here has no
    // program, and NetworkManager below is no longer on the bus. Only "auto" looks, and fails when
    // it finds neither.
    auto chosen = createDialer("pppd", o);
    ASSERT_TRUE(chosen.ok()) << chosen.error().text;
    EXPECT_NE(dynamic_cast<PppDialer*>(chosen->get()), nullptr);

    mock_.stopMock();
    EXPECT_FALSE(createDialer("auto", o).ok());  // neither NetworkManager nor pppd
    auto named = createDialer("NetworkManager", o);
    ASSERT_TRUE(named.ok()) << named.error().text;
    EXPECT_NE(dynamic_cast<NmDialer*>(named->get()), nullptr);
}

}  // namespace
}  // namespace quibnet
