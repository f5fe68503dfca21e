// The very first start of the tray program, end to end: the real quibnet on a virtual screen of
// the test's own (Xvfb), driven with xdotool's keys. The language chooser comes first; the
// configuration wizard follows; the address page typed into its RAS page (a server of the test on
// 127.0.0.1) and the interface chosen there take effect in the same run: the router/LAN
// supervisor fetches the page and the engine records and shows the address. The screen at the
// end is kept as first-start-address.png in the build tree's test-screens folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>

#include "HttpPeer.h"
#include "base/SettingsKeys.h"
#include "common/DaemonRun.h"
#include "common/Process.h"
#include "fakes/TestSupport.h"
#include "platform/Paths.h"
#include "platform/linux/UniqueFd.h"

namespace quibnet {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kAddress = "192.0.2.77";
// Bounds for a sanitizer build on a loaded machine; a usual run takes a few seconds.
constexpr auto kWindowLimit = 30s;
constexpr auto kAddressLimit = 30s;
constexpr auto kStopLimit = 20s;
constexpr auto kSettle = 1s;
constexpr const char* kStartLockFile = "/tmp/quibnet-test-xvfb.lock";
constexpr int kFirstDisplay = 40;  // clear of the numbers desktops and xvfb-run (99 up) take
constexpr int kDisplaysTried = 50;

class GuiFirstRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/xdotool", "/usr/bin/import"}) {
            ASSERT_TRUE(fs::exists(tool)) << tool << " is missing: scripts/install-deps.sh installs it";
        }
        // A server that looks for a free display itself (-displayfd) takes no lock file and, in
        // another network namespace, replaces the socket file of each number it tries: this test
        // names its number. A server given a number takes that number's lock file before it
        // opens any socket and refuses when a running server holds it, so the number is ours
        // once the lock names our server. The test's servers (the normal and the sanitizer build
        // run in parallel) still start one at a time, each on a number no running server holds.
        const UniqueFd startLock(::open(kStartLockFile, O_RDWR | O_CREAT | O_CLOEXEC, 0600));
        ASSERT_TRUE(startLock) << kStartLockFile;
        ASSERT_EQ(::flock(startLock.get(), LOCK_EX), 0);
        for (int number = kFirstDisplay; number < kFirstDisplay + kDisplaysTried && !xvfb_; ++number) {
            if (displayInUse(number)) {
                continue;
            }
            display_ = ":" + std::to_string(number);
            test::Process::Options x;
            x.argv = {"/usr/bin/Xvfb", display_, "-screen", "0", "1280x800x24", "-nolisten", "tcp"};
            x.errFile = scratch / "xvfb.err";
            auto server = std::make_unique<test::Process>(std::move(x));
            // Ours and answering (a client of the display gets its size), or ended.
            const auto ours = [&] { return lockHolder(number) == server->pid(); };
            (void)test::waitUntil(
                [&] { return !server->running() || (ours() && xdotool({"getdisplaygeometry"}).has_value()); },
                kWindowLimit);
            if (server->running() && ours()) {
                xvfb_ = std::move(server);
            }
        }
        ASSERT_TRUE(xvfb_) << "no display from :" << kFirstDisplay << " on: " << test::readFile(scratch / "xvfb.err");
    }

    void TearDown() override {
        // Ended by its stop signal, the server removes its lock file and its socket.
        if (xvfb_) {
            xvfb_->signal(SIGTERM);
            (void)xvfb_->wait(kStopLimit);
        }
    }

    // The process that the display's lock file names, or 0 when there is no lock.
    static pid_t lockHolder(int number) {
        std::istringstream lock(test::readFile("/tmp/.X" + std::to_string(number) + "-lock"));
        long pid = 0;
        return lock >> pid && pid > 0 ? static_cast<pid_t>(pid) : 0;
    }
    // A display that a running server holds: its lock names a process that runs (a lock left by
    // a server that died is taken over by the next one), or a server without a lock answers on
    // its socket file or its abstract socket.
    static bool displayInUse(int number) {
        const pid_t holder = lockHolder(number);
        if (holder > 0 && (::kill(holder, 0) == 0 || errno == EPERM)) {
            return true;
        }
        const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
        return answers(path, false) || answers(path, true);
    }
    static bool answers(const std::string& path, bool abstract) {
        const UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::size_t offset = abstract ? 1 : 0;  // an abstract name starts with a zero byte
        path.copy(address.sun_path + offset, sizeof address.sun_path - offset - 1);
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
        return fd && ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), length) == 0;
    }

    std::map<std::string, std::optional<std::string>> environment() const {
        auto env = test::isolatedDaemonEnvironment(scratch.path());
        env["DISPLAY"] = display_;
        env["QT_QPA_PLATFORM"] = "xcb";
        env["XDG_RUNTIME_DIR"] = (scratch / "runtime").string();
        // No NetworkManager of this machine: the dial-up layer is pppd's or none.
        env["DBUS_SYSTEM_BUS_ADDRESS"] = "unix:path=" + (scratch / "no-system-bus").string();
        env["ASAN_OPTIONS"] = "detect_leaks=0";
        return env;
    }

    // Runs xdotool with these arguments; its output, or nullopt when it failed.
    std::optional<std::string> xdotool(std::vector<std::string> args) const {
        test::Process::Options options;
        options.argv = {"/usr/bin/xdotool"};
        options.argv.insert(options.argv.end(), args.begin(), args.end());
        options.env = {{"DISPLAY", display_}};
        options.outFile = scratch / "xdotool.out";
        options.errFile = scratch / "xdotool.err";
        test::Process run(std::move(options));
        if (run.wait(10s) != 0) {
            return std::nullopt;
        }
        return test::readFile(scratch / "xdotool.out");
    }
    // The first window on screen whose title matches, once there is one, and has settled (its
    // first paint done, the focus on its first control).
    std::string window(const std::string& title) const {
        std::string id;
        (void)test::waitUntil(
            [&] {
                const auto found = xdotool({"search", "--onlyvisible", "--name", title});
                if (!found || found->empty()) {
                    return false;
                }
                id = found->substr(0, found->find('\n'));
                return true;
            },
            kWindowLimit);
        std::this_thread::sleep_for(kSettle);
        return id;
    }
    bool gone(const std::string& id) const {
        return test::waitUntil(
            [&] {
                const auto visible = xdotool({"search", "--onlyvisible", "--name", "."});
                return visible && ("\n" + *visible).find("\n" + id + "\n") == std::string::npos;
            },
            kWindowLimit);
    }
    // Keys typed into a window, focused first: there is no window manager to do it.
    void keys(const std::string& id, std::vector<std::string> names) const {
        std::vector<std::string> args = {"windowfocus", "--sync", id, "key", "--delay", "40"};
        args.insert(args.end(), names.begin(), names.end());
        ASSERT_TRUE(xdotool(args)) << test::readFile(scratch / "xdotool.err");
    }
    void type(const std::string& id, const std::string& text) const {
        ASSERT_TRUE(xdotool({"windowfocus", "--sync", id, "type", "--delay", "20", text}));
    }
    // The screen now, as test-screens/NAME.png in the build tree; returns where, for a failure's
    // message.
    std::string snap(const std::string& name) const {
        const fs::path shots = test::binaryDir() / "test-screens";
        fs::create_directories(shots);
        const fs::path file = shots / (name + ".png");
        test::Process::Options shot;
        shot.argv = {"/usr/bin/import", "-window", "root", file.string()};
        shot.env = {{"DISPLAY", display_}};
        const bool taken = test::Process(std::move(shot)).wait(20s) == 0;
        return taken ? "the screen: " + file.string() : "no screenshot";
    }
    std::string setting(const keys::Key& key) const { return keys::readText(home / kSettingsFileName, key); }

    test::TempDir scratch;
    fs::path home = scratch / "home";
    std::string display_;
    std::unique_ptr<test::Process> xvfb_;
};

TEST_F(GuiFirstRunTest, TheWizardFollowsTheChooserAndItsRouterLanSettingsWorkAtOnce) {
    test::HttpPeer page({{"/myip", {test::PeerAnswer(200, std::string(kAddress) + "\n")}}});
    ASSERT_TRUE(page.listening()) << page.errors();
    fs::create_directories(home);

    test::Process::Options gui;
    gui.argv = {QUIBNET_GUI_PATH, "--home", home.string()};
    gui.env = environment();
    gui.outFile = scratch / "quibnet.out";
    gui.errFile = scratch / "quibnet.err";
    test::Process quibnet(std::move(gui));
    const auto logs = [&] { return test::readFile(scratch / "quibnet.err"); };

    // The chooser, French preselected: "Go !!!" (the default button).
    const std::string chooser = window("^Quibnet$");
    ASSERT_FALSE(chooser.empty()) << logs();
    keys(chooser, {"Return"});
    ASSERT_TRUE(gone(chooser));

    // The wizard's first step, the RAS page, with the router/LAN entry selected: the address
    // page is its sixth control from the entry list, the interface list the seventh.
    const std::string wizard = window("^Configuration$");
    ASSERT_FALSE(wizard.empty()) << logs();
    EXPECT_EQ(setting(keys::kMiscLanguage), "0") << "the choice is written before the wizard";
    keys(wizard, {"Tab", "Tab", "Tab", "Tab", "Tab", "ctrl+a"});
    type(wizard, page.url("/myip"));
    keys(wizard, {"Tab", "Home"});  // the first interface
    // Next through the eight other pages, then Finish: the default button each time.
    for (int step = 0; step < 9; ++step) {
        keys(wizard, {"Return"});
    }
    ASSERT_TRUE(gone(wizard)) << snap("first-start-wizard-left") << logs();
    EXPECT_EQ(setting(keys::kNetworkRouterLan), "1");
    EXPECT_EQ(setting(keys::kNetworkMyIpUrl), page.url("/myip"));
    EXPECT_EQ(setting(keys::kRasSelected), "");
    EXPECT_EQ(setting(keys::kNetworkNicIndex), "1") << "lo, the kernel's first interface";
    EXPECT_EQ(setting(keys::kNetworkNicDesc), "lo");
    EXPECT_EQ(setting(keys::kPerfsDownBandwidth), "65536") << "every page was written";
    EXPECT_EQ(setting(keys::kColorsTransparency), "200");

    // The settings load's two questions: No to both.
    for (int question = 0; question < 2; ++question) {
        const std::string box = window("^Quibnet$");
        ASSERT_FALSE(box.empty()) << logs();
        keys(box, {"Escape"});
        ASSERT_TRUE(gone(box));
    }

    // Without a notification area the main window stays; the supervisor started in router/LAN
    // mode reads the page at once and the engine records the address it shows.
    const std::string main = window("^Quibnet v");
    ASSERT_FALSE(main.empty()) << logs();
    const fs::path checks = home / kChecksFileName;
    ASSERT_TRUE(
        test::waitUntil([&] { return keys::readText(checks, keys::kCheckIpAddress) == kAddress; }, kAddressLimit))
        << test::readFile(home / kEventLogFileName);
    const std::vector<std::string> events = test::eventTexts(home / kEventLogFileName);
    EXPECT_NE(std::find(events.begin(), events.end(), std::string("Comparaison des adresses IP <NULL> - ") + kAddress),
              events.end())
        << test::readFile(home / kEventLogFileName);
    EXPECT_FALSE(page.requests().empty());

    // What the screen shows: the main window with the address.
    std::this_thread::sleep_for(1s);  // the repaint after the address
    EXPECT_NE(snap("first-start-address"), "no screenshot");

    quibnet.signal(SIGTERM);
    EXPECT_EQ(quibnet.wait(kStopLimit), 0) << logs();
}

}  // namespace
}  // namespace quibnet
