// The real quibnetd against a second local user, created by the test (as root; the cases are
// skipped, with the reason, otherwise) and removed after it: what that user may plant in a folder
// others can write to, a listener of theirs under the instance socket's abstract name, a flood
// of connections to it, and whether they can read the daemon's memory.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/StringTable.h"
#include "common/DaemonRun.h"
#include "common/Process.h"
#include "fakes/TestSupport.h"
#include "platform/Paths.h"
#include "platform/linux/InstanceGuardLinux.h"

namespace quibnet {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Bounds for a sanitizer build on a loaded machine; a usual run takes a fraction.
constexpr auto kToolLimit = 30s;
constexpr auto kStartLimit = 30s;
constexpr auto kStopLimit = 20s;
constexpr auto kFloodDelayLimit = 1s;
constexpr int kFlooders = 12;
constexpr int kUserToolAttempts = 20;  // useradd and userdel wait for each other's lock on /etc/passwd

int runTool(const std::vector<std::string>& argv, const fs::path& errors = {}) {
    test::Process::Options options;
    options.argv = argv;
    options.errFile = errors;
    test::Process tool(std::move(options));
    return tool.wait(kToolLimit).value_or(-1);
}

// A local user of the test's own: a system account without a home or a login shell.
class LocalUser {
public:
    // nullptr, with the reason in whyNot, when none can be made.
    static std::unique_ptr<LocalUser> create(std::string& whyNot) {
        if (::geteuid() != 0) {
            whyNot = "a second local user can only be created as root";
            return nullptr;
        }
        static int serial = 0;
        const std::string name = "qbtest" + std::to_string(::getpid()) + "x" + std::to_string(++serial);
        for (int attempt = 0; attempt < kUserToolAttempts; ++attempt) {
            if (runTool({"/usr/sbin/useradd", "--system", "--no-create-home", "--home-dir", "/nonexistent", "--shell",
                         "/usr/sbin/nologin", "--user-group", name}) == 0) {
                const passwd* entry = ::getpwnam(name.c_str());
                if (entry == nullptr) {
                    break;
                }
                return std::unique_ptr<LocalUser>(new LocalUser(name, entry->pw_uid, entry->pw_gid));
            }
            std::this_thread::sleep_for(100ms);
        }
        whyNot = "useradd could not create the user " + name;
        return nullptr;
    }
    ~LocalUser() {
        for (int attempt = 0; attempt < kUserToolAttempts; ++attempt) {
            if (runTool({"/usr/sbin/userdel", name_}) == 0) {
                return;
            }
            std::this_thread::sleep_for(100ms);
        }
        ADD_FAILURE() << "userdel could not remove the user " << name_;
    }
    LocalUser(const LocalUser&) = delete;
    LocalUser& operator=(const LocalUser&) = delete;

    uid_t uid() const { return uid_; }
    gid_t gid() const { return gid_; }
    // argv run as this user (its uid and group, no other group).
    std::vector<std::string> command(const std::vector<std::string>& argv) const {
        std::vector<std::string> full = {"/usr/bin/setpriv", "--reuid=" + std::to_string(uid_),
                                         "--regid=" + std::to_string(gid_), "--clear-groups", "--"};
        full.insert(full.end(), argv.begin(), argv.end());
        return full;
    }
    // A folder of this user's own (0700) under the test's folder.
    fs::path folder(const fs::path& path) const {
        fs::create_directories(path);
        EXPECT_EQ(::chown(path.c_str(), uid_, gid_), 0);
        EXPECT_EQ(::chmod(path.c_str(), 0700), 0);
        return path;
    }

private:
    LocalUser(std::string name, uid_t uid, gid_t gid) : name_(std::move(name)), uid_(uid), gid_(gid) {}
    std::string name_;
    uid_t uid_;
    gid_t gid_;
};

bool containsText(const std::vector<std::string>& lines, const std::string& text) {
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

std::string statusField(pid_t pid, const std::string& name) {
    std::istringstream status(test::readFile("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(name + ":", 0) == 0) {
            std::istringstream value(line.substr(name.size() + 1));
            std::string first;
            value >> first;
            return first;
        }
    }
    return {};
}

class LocalUserTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string whyNot;
        user_ = LocalUser::create(whyNot);
        if (!user_) {
            GTEST_SKIP() << whyNot;
        }
        // The other user must reach the test's files: the scratch folder is open to traversal.
        ::chmod(tmp_.path().c_str(), 0711);
        theirs_ = user_->folder(tmp_ / "theirs");
    }

    // Settings that ask nothing and start the supervisor at once.
    static void seedSettings(const fs::path& home) {
        test::writeFile(home / kSettingsFileName,
                        "[MISCELLANEOUS]\r\nLANGUAGE=1\r\nCHECKUPDATES=0\r\nCHECKUSERS=0\r\n[RAS]\r\nCHECKRAS=0\r\n");
    }
    // A folder of ours (the daemon's user, root here), as a new start makes it.
    fs::path ourFolder(const std::string& name) const {
        const fs::path home = tmp_ / name;
        fs::create_directories(home);
        ::chmod(home.c_str(), 0700);
        return home;
    }
    std::unique_ptr<test::Process> startDaemon(const fs::path& home, const std::string& name) {
        auto daemon = test::startDaemon(tmp_.path(), name, {"--home", home.string()});
        EXPECT_TRUE(daemon->started());
        return daemon;
    }
    bool waitForStartLines(const fs::path& home) const {
        const std::string delayLine = "0 " + tr(str::kSecondsBeforeStarting, kLanguageEnglish);
        return test::waitUntil([&] { return containsText(test::eventTexts(home / kEventLogFileName), delayLine); },
                               kStartLimit);
    }
    std::string errorsOf(const std::string& name) const { return test::readFile(tmp_ / (name + ".err")); }

    // A program of the other user, started and left running (ended by pid with the test).
    std::unique_ptr<test::Process> runAsThem(const std::vector<std::string>& argv, const std::string& name) {
        test::Process::Options options;
        options.argv = user_->command(argv);
        options.errFile = theirs_ / (name + ".err");
        auto process = std::make_unique<test::Process>(std::move(options));
        EXPECT_TRUE(process->started());
        return process;
    }
    // A listener (the peer script) or a flood (connection_flood) of the other user aimed at the
    // instance socket of home; returns once it says it is ready.
    std::unique_ptr<test::Process> startPeer(const std::string& mode, const fs::path& home, const std::string& name) {
        const fs::path ready = theirs_ / (name + ".ready");
        const std::string socketName = instanceSocketName(fs::canonical(home));
        std::vector<std::string> argv = {CONNECTION_FLOOD_PATH, socketName, ready.string()};
        if (mode != "flood") {
            argv = {"/usr/bin/python3", SAFETY_PEER_SCRIPT, mode, socketName, ready.string()};
        }
        auto peer = runAsThem(argv, name);
        EXPECT_TRUE(test::waitUntil([&] { return fs::exists(ready); }, kStartLimit))
            << test::readFile(theirs_ / (name + ".err"));
        return peer;
    }

    test::TempDir tmp_;
    std::unique_ptr<LocalUser> user_;  // before the processes: they end before the user goes
    fs::path theirs_;
};

// A folder everyone may write to (1777), where the other user planted the settings (the program
// launched at each link-up is theirs) and links to the victim's own files.
TEST_F(LocalUserTest, APlantedFolderIsRefusedWithItsName) {
    const fs::path shared = tmp_ / "shared";
    fs::create_directories(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const fs::path victimRc = tmp_ / "bashrc";
    const fs::path victimProfile = tmp_ / "profile";
    test::writeFile(victimRc, "# mine\n");
    test::writeFile(victimProfile, "# mine too\n");
    const fs::path ran = theirs_ / "ran";
    const fs::path script = theirs_ / "payload.sh";
    test::writeFile(script, "#!/bin/sh\ntouch " + ran.string() + "\n");
    ASSERT_EQ(::chown(script.c_str(), user_->uid(), user_->gid()), 0);
    ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
    const std::string plant =
        "printf '[MISCELLANEOUS]\\r\\nLANGUAGE=1\\r\\nCHECKUPDATES=0\\r\\nCHECKUSERS=0\\r\\n"
        "LAUNCHCONN=" +
        script.string() + "\\r\\n[NETWORK]\\r\\nROUTERLAN=1\\r\\n' > " + (shared / kSettingsFileName).string() +
        " && ln -s " + victimRc.string() + " " + (shared / kChecksFileName).string() + " && ln -s " +
        victimProfile.string() + " " + (shared / kEventLogFileName).string();
    auto planted = runAsThem({"/bin/sh", "-c", plant}, "plant");
    ASSERT_EQ(planted->wait(kToolLimit), 0) << test::readFile(theirs_ / "plant.err");

    // --home and QUIBNET_HOME alike.
    auto daemon = startDaemon(shared, "shared");
    EXPECT_EQ(daemon->wait(kStopLimit), 1);
    EXPECT_EQ(errorsOf("shared"), "quibnetd: The folder " + shared.string() +
                                      " may be written by other users (mode 1777): Quibnet keeps its files only in a "
                                      "folder they cannot write to (chmod go-w " +
                                      shared.string() + ")\n");
    // A folder of theirs, closed to others, is refused all the same.
    auto inTheirs = startDaemon(theirs_, "theirs");
    EXPECT_EQ(inTheirs->wait(kStopLimit), 1);
    EXPECT_NE(errorsOf("theirs").find("The folder " + theirs_.string() + " belongs to another user (uid " +
                                      std::to_string(user_->uid()) + ")"),
              std::string::npos)
        << errorsOf("theirs");

    EXPECT_FALSE(fs::exists(ran)) << "their program ran";
    EXPECT_EQ(test::readFile(victimRc), "# mine\n");
    EXPECT_EQ(test::readFile(victimProfile), "# mine too\n");
    EXPECT_TRUE(fs::is_symlink(shared / kChecksFileName));
}

// Files planted in a folder of ours (before it was closed, say): each is refused with its name,
// and the files the links point at are left alone.
TEST_F(LocalUserTest, PlantedFilesAndLinksAreRefusedWithTheirNames) {
    const fs::path victimRc = tmp_ / "bashrc";
    test::writeFile(victimRc, "# mine\n");
    struct Case {
        const char* name;
        std::string file;
        bool link;  // else a file of theirs
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"their settings", kSettingsFileName, false, " belongs to another user"},
        {"their log", kEventLogFileName, false, " belongs to another user"},
        {"a link at the status file", kChecksFileName, true, " is a symbolic link"},
        {"a link at the log", kEventLogFileName, true, " is a symbolic link"},
        {"a link at the page template", kIpPageFileName, true, " is a symbolic link"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const fs::path home = ourFolder("home-" + std::to_string(i));
        const fs::path file = home / c.file;
        if (c.link) {
            seedSettings(home);
            fs::create_symlink(victimRc, file);
        } else {
            test::writeFile(file, "[MISCELLANEOUS]\r\nLAUNCHCONN=/bin/true\r\n");
            ASSERT_EQ(::chown(file.c_str(), user_->uid(), user_->gid()), 0);
        }
        const std::string run = "run-" + std::to_string(i);
        auto daemon = startDaemon(home, run);
        EXPECT_EQ(daemon->wait(kStopLimit), 1);
        EXPECT_EQ(errorsOf(run).rfind("quibnetd: " + file.string() + c.expected, 0), 0U) << errorsOf(run);
        EXPECT_EQ(test::readFile(victimRc), "# mine\n");
    }
}

// Another user holds the abstract name, its queue kept full: the start goes on (the lock is
// free), runs without the socket, and a second start still ends on the lock.
TEST_F(LocalUserTest, AForeignListenerOnTheInstanceNameDoesNotStopTheStart) {
    const fs::path home = ourFolder("home");
    seedSettings(home);
    auto squatter = startPeer("squat", home, "squat");
    auto daemon = startDaemon(home, "first");
    EXPECT_TRUE(waitForStartLines(home)) << "exit " << daemon->wait(0ms).value_or(-1) << ": " << errorsOf("first");
    EXPECT_TRUE(daemon->running());

    auto second = startDaemon(home, "second");
    EXPECT_EQ(second->wait(kStopLimit), 0);
    EXPECT_NE(errorsOf("second").find(trWith(str::kAlreadyRunning, kLanguageEnglish, home.string())), std::string::npos)
        << errorsOf("second");
    EXPECT_TRUE(daemon->running());
    daemon->signal(SIGTERM);
    EXPECT_EQ(daemon->wait(kStopLimit), 0) << errorsOf("first");
}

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

// Each program run by the other user (the daemon, and the tray program on the offscreen
// platform where it is built): its /proc entries belong to root, the kernel's mark of a process
// that is not dumpable (no core file), and another process of that same user cannot read its
// memory or environment.
TEST_F(LocalUserTest, TheProgramsAreNotDumpableNotEvenForTheirOwnUser) {
    std::vector<fs::path> programs = {test::daemonPath()};
    if (const fs::path gui = QUIBNET_GUI_PATH; !gui.empty()) {
        programs.push_back(gui);
    }
    for (const fs::path& program : programs) {
        SCOPED_TRACE(program.filename().string());
        const fs::path scratch = user_->folder(tmp_ / ("run-" + program.filename().string()));
        const fs::path home = user_->folder(scratch / "app");
        seedSettings(home);
        test::writeFile(home / kSettingsFileName,
                        test::readFile(home / kSettingsFileName) + "[MISCELLANEOUS]\r\nSPLASHWINDOW=0\r\n");
        ASSERT_EQ(::chown((home / kSettingsFileName).c_str(), user_->uid(), user_->gid()), 0);
        test::Process::Options options;
        options.argv = user_->command({program.string(), "--home", home.string()});
        options.env = test::isolatedDaemonEnvironment(scratch);
        options.env["QT_QPA_PLATFORM"] = "offscreen";
        options.env["XDG_RUNTIME_DIR"] = user_->folder(scratch / "runtime").string();
        const fs::path errors = tmp_ / (program.filename().string() + ".err");
        options.errFile = errors;
        test::Process run(std::move(options));
        ASSERT_TRUE(run.started());
        ASSERT_TRUE(waitForStartLines(home)) << test::readFile(errors);

        const std::string proc = "/proc/" + std::to_string(run.pid());
        EXPECT_EQ(statusField(run.pid(), "Uid"), std::to_string(user_->uid())) << "runs as the other user";
        struct stat st {};
        ASSERT_EQ(::stat((proc + "/status").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 0U) << proc << "/status belongs to the process's user: it is dumpable";
        auto reader = runAsThem({"/bin/cat", proc + "/environ"}, "reader");
        EXPECT_NE(reader->wait(kToolLimit), 0) << "a process of the same user read " << proc << "/environ";

        run.signal(SIGTERM);
        EXPECT_EQ(run.wait(kStopLimit), 0) << test::readFile(errors);
    }
}

}  // namespace
}  // namespace quibnet
