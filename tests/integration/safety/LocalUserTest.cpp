// The real quibnetd against a second local user, created by the test (as root; the cases are
// skipped, with the reason, otherwise) and removed after it: what that user may plant in a folder
// others can write to, a listener of theirs under the instance socket's abstract name, and
// whether they can read the daemon's memory. (Their connection flood: ConnectionFloodTest.)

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
using test::kToolLimit;
using test::LocalUserTest;
using test::statusField;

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
