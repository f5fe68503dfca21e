#pragma once

// A second local user for the tests, created as root and removed after them, and the fixture of
// the tests that run the real quibnetd against what that user does.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/StringTable.h"
#include "common/DaemonRun.h"
#include "common/Process.h"
#include "fakes/TestSupport.h"
#include "platform/Paths.h"
#include "platform/linux/InstanceGuardLinux.h"

namespace quibnet::test {

// Bounds for a sanitizer build on a loaded machine; a usual run takes a fraction.
inline constexpr auto kToolLimit = std::chrono::seconds(30);
inline constexpr auto kStartLimit = std::chrono::seconds(30);
inline constexpr auto kStopLimit = std::chrono::seconds(20);
inline constexpr int kUserToolAttempts = 20;  // useradd and userdel wait for each other's lock on /etc/passwd

inline int runTool(const std::vector<std::string>& argv, const std::filesystem::path& errors = {}) {
    Process::Options options;
    options.argv = argv;
    options.errFile = errors;
    Process tool(std::move(options));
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
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        whyNot = "useradd could not create the user " + name;
        return nullptr;
    }
    ~LocalUser() {
        for (int attempt = 0; attempt < kUserToolAttempts; ++attempt) {
            if (runTool({"/usr/sbin/userdel", name_}) == 0) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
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
    std::filesystem::path folder(const std::filesystem::path& path) const {
        std::filesystem::create_directories(path);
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

inline bool containsText(const std::vector<std::string>& lines, const std::string& text) {
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

inline std::string statusField(pid_t pid, const std::string& name) {
    std::istringstream status(readFile("/proc/" + std::to_string(pid) + "/status"));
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
    static void seedSettings(const std::filesystem::path& home) {
        writeFile(home / kSettingsFileName,
                  "[MISCELLANEOUS]\r\nLANGUAGE=1\r\nCHECKUPDATES=0\r\nCHECKUSERS=0\r\n[RAS]\r\nCHECKRAS=0\r\n");
    }
    // A folder of ours (the daemon's user, root here), as a new start makes it.
    std::filesystem::path ourFolder(const std::string& name) const {
        const std::filesystem::path home = tmp_ / name;
        std::filesystem::create_directories(home);
        ::chmod(home.c_str(), 0700);
        return home;
    }
    std::unique_ptr<Process> startDaemon(const std::filesystem::path& home, const std::string& name) {
        auto daemon = quibnet::test::startDaemon(tmp_.path(), name, {"--home", home.string()});
        EXPECT_TRUE(daemon->started());
        return daemon;
    }
    bool waitForStartLines(const std::filesystem::path& home) const {
        const std::string delayLine = "0 " + tr(str::kSecondsBeforeStarting, kLanguageEnglish);
        return waitUntil([&] { return containsText(eventTexts(home / kEventLogFileName), delayLine); }, kStartLimit);
    }
    std::string errorsOf(const std::string& name) const { return readFile(tmp_ / (name + ".err")); }

    // A program of the other user, started and left running (ended by pid with the test).
    std::unique_ptr<Process> runAsThem(const std::vector<std::string>& argv, const std::string& name) {
        Process::Options options;
        options.argv = user_->command(argv);
        options.errFile = theirs_ / (name + ".err");
        auto process = std::make_unique<Process>(std::move(options));
        EXPECT_TRUE(process->started());
        return process;
    }
    // A listener (the peer script) or a flood (connection_flood) of the other user aimed at the
    // instance socket of home; returns once it says it is ready.
    std::unique_ptr<Process> startPeer(const std::string& mode, const std::filesystem::path& home,
                                       const std::string& name) {
        const std::filesystem::path ready = theirs_ / (name + ".ready");
        const std::string socketName = instanceSocketName(std::filesystem::canonical(home));
        std::vector<std::string> argv = {CONNECTION_FLOOD_PATH, socketName, ready.string()};
        if (mode != "flood") {
            argv = {"/usr/bin/python3", SAFETY_PEER_SCRIPT, mode, socketName, ready.string()};
        }
        auto peer = runAsThem(argv, name);
        EXPECT_TRUE(waitUntil([&] { return std::filesystem::exists(ready); }, kStartLimit))
            << readFile(theirs_ / (name + ".err"));
        return peer;
    }

    TempDir tmp_;
    std::unique_ptr<LocalUser> user_;  // before the processes: they end before the user goes
    std::filesystem::path theirs_;
};

}  // namespace quibnet::test
