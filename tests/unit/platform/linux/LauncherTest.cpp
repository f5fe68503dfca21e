#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fakes/TestSupport.h"
#include "platform/linux/SystemInfoLinux.h"

namespace quibnet {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Polls until cond holds or the deadline passes; a launched process runs on its own time.
template <class Cond>
bool waitFor(Cond cond, std::chrono::milliseconds limit = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

void writeExecutable(const fs::path& file, const std::string& text, mode_t mode = 0755) {
    test::writeFile(file, text);
    ASSERT_EQ(::chmod(file.c_str(), mode), 0);
}

// Fields of /proc/PID/stat after the command name, which may hold blanks and parentheses.
std::vector<std::string> statFields(pid_t pid) {
    const std::string stat = test::readFile("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    std::vector<std::string> fields;
    if (close == std::string::npos) {
        return fields;
    }
    std::istringstream rest(stat.substr(close + 2));
    for (std::string field; rest >> field;) {
        fields.push_back(field);
    }
    return fields;  // [0] state, [1] ppid, [2] pgrp, [3] session
}

std::string statusField(pid_t pid, const std::string& name) {
    std::istringstream status(test::readFile("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(name + ":", 0) == 0) {
            const auto value = line.find_first_not_of(" \t", name.size() + 1);
            return value == std::string::npos ? std::string() : line.substr(value);
        }
    }
    return {};
}

// The program reports its pid, then waits (bounded) for the test to let it end. Its path has
// blanks, a semicolon and quotes: split or given to a shell, it would not run as itself.
TEST(LauncherTest, ProgramRunsDetachedInItsOwnSessionWithNullStreams) {
    test::TempDir tmp;
    const fs::path dir = tmp / "dir with spaces";
    fs::create_directories(dir);
    const fs::path program = dir / "my prog; echo 'x'.sh";
    writeExecutable(program,
                    "#!/bin/sh\n"
                    "d=$(dirname \"$0\")\n"
                    "echo \"$$ $#\" > \"$d/pid.tmp\" && mv \"$d/pid.tmp\" \"$d/pid\"\n"
                    "i=0\n"
                    "while [ ! -e \"$d/go\" ] && [ $i -lt 500 ]; do sleep 0.02; i=$((i+1)); done\n");

    // The daemon blocks its stop signals for the event loop; the program must not inherit that.
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    sigset_t previous;
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &blocked, &previous), 0);
    ProgramLauncherLinux launcher;
    const Result<void> started = launcher.launchDetached(program);
    ASSERT_EQ(pthread_sigmask(SIG_SETMASK, &previous, nullptr), 0);
    ASSERT_TRUE(started.ok()) << started.error().text;

    ASSERT_TRUE(waitFor([&] { return fs::exists(dir / "pid"); }));
    std::istringstream report(test::readFile(dir / "pid"));
    pid_t pid = 0;
    int argc = -1;
    report >> pid >> argc;
    ASSERT_GT(pid, 0);
    EXPECT_EQ(argc, 0) << "the path is the program, with no arguments";

    const std::vector<std::string> fields = statFields(pid);
    ASSERT_GE(fields.size(), 4U);
    EXPECT_EQ(fields[3], std::to_string(pid)) << "session leader of a new session";
    EXPECT_NE(std::stoi(fields[1]), ::getpid()) << "handed to init, not our child";
    EXPECT_NE(std::stoi(fields[3]), ::getsid(0));
    for (int fd = 0; fd <= 2; ++fd) {
        std::error_code ec;
        EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), ec), "/dev/null")
            << "fd " << fd;
    }
    // The shell blocks every signal for a moment around each fork of its loop, so one read can
    // land inside such a moment on a busy machine; a mask it inherited would stay blocked for good.
    std::string mask;
    EXPECT_TRUE(waitFor(
        [&] {
            mask = statusField(pid, "SigBlk");
            return mask == "0000000000000000";
        },
        2s))
        << "blocked signals: " << mask;
    // The kernel runs the script as "/bin/sh PATH": the path arrives whole, as one argument.
    const std::string cmdline = test::readFile("/proc/" + std::to_string(pid) + "/cmdline");
    EXPECT_EQ(cmdline, std::string("/bin/sh") + '\0' + program.string() + '\0');

    test::writeFile(dir / "go", "");
    // Ended: gone, or a zombie waiting for its new parent (init reaps on its own schedule).
    EXPECT_TRUE(waitFor([&] {
        const std::vector<std::string> now = statFields(pid);
        return now.empty() || now[0] == "Z";
    }));
    // Nothing of ours is left to reap: neither the program nor the intermediate process.
    errno = 0;
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

// A descriptor the process got without close-on-exec (from its parent, or a library that
// forgot the flag) must not reach the launched program: it may be a socket, a lock or a file of
// ours. The program lists what it holds above its standard streams.
TEST(LauncherTest, ProgramGetsNoDescriptorAboveItsStandardStreams) {
    test::TempDir tmp;
    const fs::path marker = tmp / "inherited-marker";
    test::writeFile(marker, "");
    constexpr int kInheritedFd = 57;
    const int opened = ::open(marker.c_str(), O_RDONLY);  // no O_CLOEXEC, on purpose
    ASSERT_GE(opened, 0);
    ASSERT_EQ(::dup2(opened, kInheritedFd), kInheritedFd);
    ::close(opened);

    const fs::path program = tmp / "list-fds.sh";
    writeExecutable(program,
                    "#!/bin/sh\n"
                    "d=$(dirname \"$0\")\n"
                    "for f in /proc/$$/fd/*; do readlink \"$f\"; done > \"$d/fds.tmp\"\n"
                    "mv \"$d/fds.tmp\" \"$d/fds\"\n");
    ProgramLauncherLinux launcher;
    const Result<void> started = launcher.launchDetached(program);
    ::close(kInheritedFd);
    ASSERT_TRUE(started.ok()) << started.error().text;

    ASSERT_TRUE(waitFor([&] { return fs::exists(tmp / "fds"); }));
    const std::string held = test::readFile(tmp / "fds");
    EXPECT_EQ(held.find(marker.filename().string()), std::string::npos) << "the program holds:\n" << held;
}

TEST(LauncherTest, FailuresToStartAreErrors) {
    test::TempDir tmp;
    writeExecutable(tmp / "not-executable", "#!/bin/sh\n", 0644);
    // No "#!" line: a shell would run it; exec refuses it, and so do we.
    writeExecutable(tmp / "no-interpreter-line", "touch \"$(dirname \"$0\")/ran\"\n");
    fs::create_directories(tmp / "a folder");

    struct Case {
        const char* name;
        fs::path program;
        int code;
    };
    const std::vector<Case> cases = {
        {"missing", tmp / "missing", ENOENT},
        {"empty path", fs::path(), ENOENT},
        {"not executable", tmp / "not-executable", EACCES},
        {"a folder", tmp / "a folder", EACCES},
        {"no interpreter line", tmp / "no-interpreter-line", ENOEXEC},
    };
    ProgramLauncherLinux launcher;
    for (const Case& c : cases) {
        const Result<void> started = launcher.launchDetached(c.program);
        ASSERT_FALSE(started.ok()) << c.name;
        EXPECT_EQ(started.error().code, c.code) << c.name << ": " << started.error().text;
        EXPECT_NE(started.error().text.find(c.program.string()), std::string::npos) << c.name;
    }
    EXPECT_FALSE(fs::exists(tmp / "ran"));
    errno = 0;
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

// Each argument arrives as one word, blanks and quotes included, and the given variables replace
// the inherited ones of the same name while the rest of the environment is passed on.
TEST(LauncherTest, ArgumentsAreWordsAndVariablesReplaceTheInheritedOnes) {
    test::TempDir tmp;
    const fs::path program = tmp / "report";
    writeExecutable(
        program,
        "#!/bin/sh\n"
        "d=$(dirname \"$0\")\n"
        "{ printf '%s\\n' \"$#\" \"$1\" \"$2\" \"$QUIBNET_LAUNCH_A\" \"$QUIBNET_LAUNCH_B\" \"$QUIBNET_LAUNCH_KEPT\"; } "
        "> \"$d/out.tmp\" && mv \"$d/out.tmp\" \"$d/out\"\n");
    ASSERT_EQ(::setenv("QUIBNET_LAUNCH_A", "inherited", 1), 0);
    ASSERT_EQ(::setenv("QUIBNET_LAUNCH_KEPT", "kept", 1), 0);
    ProgramLauncherLinux launcher;
    const Result<void> started =
        launcher.launchDetachedWith(program, {"20240101", "two words; 'quoted'"},
                                    {{"QUIBNET_LAUNCH_A", "/a folder/with blanks"}, {"QUIBNET_LAUNCH_B", "b"}});
    ::unsetenv("QUIBNET_LAUNCH_A");
    ::unsetenv("QUIBNET_LAUNCH_KEPT");
    ASSERT_TRUE(started.ok()) << started.error().text;
    ASSERT_TRUE(waitFor([&] { return fs::exists(tmp / "out"); }));
    EXPECT_EQ(test::readFile(tmp / "out"), "2\n20240101\ntwo words; 'quoted'\n/a folder/with blanks\nb\nkept\n");
}

}  // namespace
}  // namespace quibnet
