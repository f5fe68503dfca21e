// The headless daemon keeps a dial-up link up: the real quibnetd, on its own clock, against
// python-dbusmock's networkmanager template on a private system bus.
//
// The test plays NetworkManager's part (common/NmMock.h): every activation waits in
// "activating" until the test has asked the daemon's secret agent for the password, as
// NetworkManager does for a profile whose password is agent-owned, and then reports it
// activated. The link is dropped three ways; each time the daemon must log the drop, clear away
// what is left, dial again and log the link up. Between a drop and the new dial the supervisor
// polls its hang-up once a second and waits 3 s more, so the run takes some 20 s of real time.
// The event lines of the run are printed at the end, with the test's own steps between them.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "base/SecretSettings.h"
#include "base/SettingsKeys.h"
#include "base/StringTable.h"
#include "common/DaemonRun.h"
#include "common/NmMock.h"
#include "common/Process.h"
#include "fakes/TestSupport.h"
#include "platform/Paths.h"
#include "platform/linux/DialerFactory.h"
#include "platform/linux/NmDialer.h"

namespace quibnet {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::BusRecord;
using test::NmMock;

// The password of the run: it may travel in the agent's answers to NetworkManager, nowhere else.
constexpr const char* kCanary = "Canary-Pw-5b81d0c4e2";
constexpr const char* kEntry = "MyISP";
constexpr const char* kLogin = "bob";
constexpr const char* kSecretSetting = "pppoe";
constexpr std::uint32_t kActivating = 1;
constexpr std::uint32_t kActivated = 2;
constexpr std::uint32_t kDeactivated = 4;
constexpr std::uint32_t kDeviceFailed = 120;
constexpr std::uint32_t kDeviceDisconnected = 30;
constexpr std::uint32_t kDeviceReasonPppFailed = 14;
constexpr std::uint32_t kAllowInteraction = 0x1;

// Bounds for a sanitizer build on a loaded two-core machine; a usual run takes a fraction.
constexpr auto kStartLimit = 30s;
// After a drop: up to a supervisor cycle (1 s), the hang-up's polls (1 s each), 3 s more.
constexpr auto kRedialLimit = 30s;
constexpr auto kStepLimit = 15s;
constexpr auto kStopLimit = 20s;

// How NetworkManager lets a link go, and what the daemon has left to hang up then.
struct Drop {
    const char* name;
    bool stillListed;   // the dead active connection stays in the manager's list until hung up
    bool deviceFailed;  // the device fails first, with its own reason
};
constexpr Drop kDrops[] = {
    {"deactivated, still listed", true, false},
    {"removed from the list at once", false, false},
    {"the device failed (PPP), then the connection", true, true},
};

class DaemonLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto started = mock_.start(true);
        ASSERT_TRUE(started.ok()) << started.error().text;
        device_ = mock_.addEthernetDevice("eth0", "eth0");
        mock_.scriptActivation(device_, kActivating);
        profile_ = mock_.addProfile(
            "{'connection': {'id': '" + std::string(kEntry) + "', 'type': 'pppoe'}, 'pppoe': {'username': '" + kLogin +
            "', 'password-flags': dbus.UInt32(" + std::to_string(nm::kSecretFlagAgentOwned) + ")}}");
        ASSERT_FALSE(profile_.empty());
        home_ = tmp_ / "app";
        fs::create_directories(home_);
    }

    std::map<std::string, std::optional<std::string>> environment() const {
        auto env = test::isolatedDaemonEnvironment(tmp_.path());
        env["DBUS_SYSTEM_BUS_ADDRESS"] = mock_.address();
        return env;
    }

    std::unique_ptr<test::Process> start(std::vector<std::string> args, const std::string& name,
                                         std::optional<std::string> input = std::nullopt) {
        args.insert(args.begin(), test::daemonPath().string());
        test::Process::Options options;
        options.argv = std::move(args);
        options.env = environment();
        options.input = std::move(input);
        options.outFile = tmp_ / (name + ".out");
        options.errFile = tmp_ / (name + ".err");
        auto process = std::make_unique<test::Process>(std::move(options));
        EXPECT_TRUE(process->started()) << name;
        return process;
    }
    std::string outputOf(const std::string& name) const { return test::readFile(tmp_ / (name + ".out")); }
    std::string errorsOf(const std::string& name) const { return test::readFile(tmp_ / (name + ".err")); }

    fs::path ini() const { return home_ / kSettingsFileName; }
    fs::path log() const { return home_ / kEventLogFileName; }

    // The settings of a dial-up user: the entry, the login, the password stored protected by the
    // daemon's own command line (read from standard input), NetworkManager as the dial-up
    // service, no start-up delay, nothing asked at start.
    void seedSettings() {
        ASSERT_TRUE(keys::writeNumber(ini(), keys::kMiscLanguage, kLanguageEnglish));
        ASSERT_TRUE(keys::writeNumber(ini(), keys::kMiscCheckUpdates, 0));
        ASSERT_TRUE(keys::writeNumber(ini(), keys::kMiscCheckUsers, 0));
        ASSERT_TRUE(keys::write(ini(), keys::kRasSelected, kEntry));
        ASSERT_TRUE(keys::write(ini(), keys::kRasLogin, kLogin));
        ASSERT_TRUE(keys::write(ini(), keys::kRasBackend, kDialerBackendNetworkManager));
        ASSERT_TRUE(keys::writeNumber(ini(), keys::kRasCheckRas, 0));
        const std::string key = std::string(keys::kRasPassword.section) + "/" + std::string(keys::kRasPassword.name);
        auto setSecret =
            start({"--home", home_.string(), "--set-secret", key}, "set-secret", std::string(kCanary) + "\n");
        ASSERT_EQ(setSecret->wait(kStopLimit), 0) << errorsOf("set-secret");
        ASSERT_TRUE(isProtectedValue(keys::readText(ini(), keys::kRasPassword))) << test::readFile(ini());
    }

    std::size_t countOf(StringId id) const {
        const auto lines = test::eventTexts(log());
        return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), tr(id, kLanguageEnglish)));
    }
    bool waitForCount(StringId id, std::size_t n, std::chrono::milliseconds limit) const {
        return test::waitUntil([&] { return countOf(id) >= n; }, limit);
    }

    // A step of the test, placed after the event lines the daemon had written when it happened.
    void mark(const std::string& text) { marks_.push_back({test::eventLines(log()).size(), text}); }

    // Waits for the nth activation and plays NetworkManager's part of it: the password asked of
    // the dial's secret agent, then the connection activated. The dial marks its place among the
    // event lines when it is seen, before any answer: nothing the daemon logs after it can be
    // the up line of this dial until the test lets the activation end.
    void answerActivation(std::size_t nth, std::chrono::milliseconds limit) {
        test::BusMonitor& bus = mock_.monitor();
        const std::size_t called = bus.waitFor(
            [&, seen = std::size_t{0}](const BusRecord& r) mutable {
                return r.type == SD_BUS_MESSAGE_METHOD_CALL && r.member == "ActivateConnection" && ++seen == nth;
            },
            limit);
        ASSERT_NE(called, 0u) << "no activation " << nth << "\n" << errorsOf("daemon");
        mark("[NetworkManager] ActivateConnection #" + std::to_string(nth) + " (" + kEntry + ")");
        const auto paths = mock_.activePaths();
        ASSERT_FALSE(paths.empty());
        active_ = paths.back();
        // The dial reads the new connection's state once before the test changes it.
        ASSERT_NE(
            bus.waitFor([&](const BusRecord& r) { return r.member == "Get" && r.path == active_; }, kStepLimit, called),
            0u);
        const std::string agent = bus.waitForCallSender("Register", nth, kStepLimit);
        ASSERT_FALSE(agent.empty()) << "no secret agent for dial " << nth;
        agents_.push_back(agent);
        EXPECT_EQ(mock_.askSecrets(agent, profile_, kSecretSetting, kAllowInteraction),
                  std::string(kSecretSetting) + ".password=" + test::sha256Hex(kCanary));
        mark("[NetworkManager] asked the secret agent for the password, got it; activated");
        mock_.setActiveState(active_, kActivated, nm::kActiveReasonNone);
        ASSERT_TRUE(waitForCount(str::kRasConnected, nth, kStepLimit)) << "no link up after dial " << nth;
    }

    void drop(const Drop& d) {
        mark(std::string("[NetworkManager] the link drops: ") + d.name);
        if (d.deviceFailed) {
            mock_.setDeviceState(device_, kDeviceFailed, kDeviceReasonPppFailed);
        }
        if (d.stillListed) {
            mock_.setActiveState(active_, kDeactivated, nm::kActiveReasonDeviceDisconnected);
        } else {
            mock_.removeActive(device_, active_);
        }
        if (d.deviceFailed) {
            mock_.setDeviceState(device_, kDeviceDisconnected, nm::kDeviceReasonNone);
        }
    }

    // The link lines in the order they came, with the dials and the drops between them:
    // D a down line (repeats counted once), A an activation, U an up line, X a drop.
    std::string linkSequence() const {
        const std::vector<std::string> texts = test::eventTexts(log());
        const std::string down = tr(str::kRasNotConnected, kLanguageEnglish);
        const std::string up = tr(str::kRasConnected, kLanguageEnglish);
        std::string sequence;
        auto add = [&](char c) {
            if (c != 'D' || sequence.empty() || sequence.back() != 'D') {
                sequence += c;
            }
        };
        std::size_t nextMark = 0;
        for (std::size_t i = 0; i <= texts.size(); ++i) {
            for (; nextMark < marks_.size() && marks_[nextMark].afterLines == i; ++nextMark) {
                const std::string& text = marks_[nextMark].text;
                if (text.find("ActivateConnection") != std::string::npos) {
                    add('A');
                } else if (text.find("drops") != std::string::npos) {
                    add('X');
                }
            }
            if (i < texts.size()) {
                if (texts[i] == down) {
                    add('D');
                } else if (texts[i] == up) {
                    add('U');
                }
            }
        }
        return sequence;
    }

    // The run as it can be quoted: every event line, with the test's steps where they happened.
    void printRun() const {
        const std::vector<std::string> lines = test::eventLines(log());
        std::cout << "---- Quibnet.LOG of the run (the test's steps in brackets) ----\n";
        std::size_t nextMark = 0;
        for (std::size_t i = 0; i <= lines.size(); ++i) {
            for (; nextMark < marks_.size() && marks_[nextMark].afterLines == i; ++nextMark) {
                std::cout << "    " << marks_[nextMark].text << '\n';
            }
            if (i < lines.size()) {
                std::cout << lines[i] << '\n';
            }
        }
        std::cout << "----" << std::endl;
    }

    struct Mark {
        std::size_t afterLines;
        std::string text;
    };

    NmMock mock_;
    test::TempDir tmp_;
    fs::path home_;
    std::string device_;
    std::string profile_;
    std::string active_;
    std::vector<std::string> agents_;
    std::vector<Mark> marks_;
};

TEST_F(DaemonLinkTest, KeepsTheLinkUpAcrossThreeDrops) {
    ASSERT_NO_FATAL_FAILURE(seedSettings());
    auto daemon = start({"--home", home_.string()}, "daemon");
    ASSERT_NO_FATAL_FAILURE(answerActivation(1, kStartLimit));

    std::size_t dials = 1;
    for (const Drop& d : kDrops) {
        SCOPED_TRACE(d.name);
        const std::size_t downsBefore = countOf(str::kRasNotConnected);
        const std::size_t hangUpsBefore = mock_.methodCalls(NmMock::kManagerPath, "DeactivateConnection").size();
        drop(d);
        ASSERT_TRUE(waitForCount(str::kRasNotConnected, downsBefore + 1, kStepLimit)) << "the drop was not logged";
        mark("[test] the daemon logged the drop");
        ASSERT_NO_FATAL_FAILURE(answerActivation(++dials, kRedialLimit));
        // What NetworkManager still listed was hung up before the new dial; nothing else was.
        EXPECT_EQ(mock_.methodCalls(NmMock::kManagerPath, "DeactivateConnection").size(),
                  hangUpsBefore + (d.stillListed ? 1 : 0));
    }

    daemon->signal(SIGTERM);
    mark("[test] SIGTERM");
    EXPECT_EQ(daemon->wait(kStopLimit), 0) << "signal " << daemon->signalled() << "\n" << errorsOf("daemon");
    printRun();

    // Down, dial, up: at the start and after each drop, never an up before its dial.
    EXPECT_EQ(linkSequence(), "DAUXDAUXDAUXDAU");
    const std::vector<std::string> texts = test::eventTexts(log());
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back(), tr(str::kSystemStop, kLanguageEnglish));
    // Every dial activated the profile itself and let NetworkManager choose the device.
    EXPECT_EQ(mock_.methodCalls(NmMock::kManagerPath, "ActivateConnection"),
              std::vector<std::vector<std::string>>(dials, {profile_, "/", "/"}));

    // The password went nowhere but into the agent's answers to NetworkManager.
    for (const fs::path& file : {log(), ini()}) {
        EXPECT_EQ(test::readFile(file).find(kCanary), std::string::npos) << file;
    }
    for (const char* run : {"set-secret", "daemon"}) {
        EXPECT_EQ(outputOf(run).find(kCanary), std::string::npos) << run;
        EXPECT_EQ(errorsOf(run).find(kCanary), std::string::npos) << run;
    }
    EXPECT_EQ(mock_.allRecordedCalls().find(kCanary), std::string::npos);
    EXPECT_EQ(mock_.mockLog().find(kCanary), std::string::npos);
    const std::string networkManager = mock_.owner();
    std::vector<BusRecord> carrying;
    for (const BusRecord& record : mock_.monitor().records()) {
        if (record.dump.find(kCanary) != std::string::npos) {
            carrying.push_back(record);
        }
    }
    ASSERT_EQ(carrying.size(), dials) << "one answer per dial";
    for (std::size_t i = 0; i < carrying.size(); ++i) {
        EXPECT_EQ(carrying[i].type, SD_BUS_MESSAGE_METHOD_RETURN);
        EXPECT_EQ(carrying[i].sender, agents_[i]);
        EXPECT_EQ(carrying[i].destination, networkManager);
    }
}

}  // namespace
}  // namespace quibnet
