#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/linux/SystemInfoLinux.h"
#include "platform/linux/UniqueFd.h"

extern char** environ;  // NOLINT(readability-redundant-declaration): POSIX declares it nowhere

namespace quibnet {
namespace {

constexpr const char* kNullDevice = "/dev/null";

// RAII for the two posix_spawn records.
class SpawnSetup {
public:
    SpawnSetup() {
        ok_ = posix_spawn_file_actions_init(&actions_) == 0;
        if (!ok_) {
            return;
        }
        if (posix_spawnattr_init(&attr_) != 0) {
            posix_spawn_file_actions_destroy(&actions_);
            ok_ = false;
            return;
        }
        attrInit_ = true;
        // Standard streams on /dev/null: the program has no terminal and writes nowhere of ours.
        ok_ = posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, kNullDevice, O_RDONLY, 0) == 0 &&
              posix_spawn_file_actions_addopen(&actions_, STDOUT_FILENO, kNullDevice, O_WRONLY, 0) == 0 &&
              posix_spawn_file_actions_addopen(&actions_, STDERR_FILENO, kNullDevice, O_WRONLY, 0) == 0;
        // A new session (no controlling terminal, not in our process group, so a Ctrl+C or a
        // SIGHUP meant for us does not reach it), an empty signal mask and default dispositions:
        // the daemon blocks SIGTERM, SIGINT and SIGHUP for its event loop, and a blocked mask
        // would otherwise be inherited through exec.
        sigset_t none;
        sigset_t all;
        sigemptyset(&none);
        sigfillset(&all);
        ok_ = ok_ &&
              posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) ==
                  0 &&
              posix_spawnattr_setsigmask(&attr_, &none) == 0 && posix_spawnattr_setsigdefault(&attr_, &all) == 0;
    }
    ~SpawnSetup() {
        if (attrInit_) {
            posix_spawnattr_destroy(&attr_);
            posix_spawn_file_actions_destroy(&actions_);
        }
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    bool ok() const { return ok_; }
    const posix_spawn_file_actions_t* actions() const { return &actions_; }
    const posix_spawnattr_t* attr() const { return &attr_; }

private:
    posix_spawn_file_actions_t actions_{};
    posix_spawnattr_t attr_{};
    bool attrInit_ = false;
    bool ok_ = false;
};

Error launchError(const std::string& program, int code) {
    return Error{"Cannot start " + program + ": " + std::strerror(code), code};
}

}  // namespace

// Double fork, so no zombie is ever left: we fork a short-lived intermediate process that
// posix_spawns the program and exits at once; we reap the intermediate right away (it lives for
// the few hundred microseconds posix_spawn takes), and the program, orphaned, is adopted and
// reaped by init or the nearest subreaper (the systemd user manager). No SIGCHLD handler and no
// reaper thread: the process-wide SIGCHLD disposition stays untouched for Qt and sd-event.
//
// posix_spawn returns the exec error itself (glibc runs the child with CLONE_VFORK until exec),
// and the intermediate hands it back through a close-on-exec pipe, so a missing or
// non-executable file is an Error here, not a silent failure. The intermediate only calls
// posix_spawn, write and _exit: everything that allocates is prepared before the fork, which
// matters because the engine has worker threads whose locks a forked child must not wait on.
Result<void> ProgramLauncherLinux::launchDetached(const std::filesystem::path& program) {
    std::string path = program.string();
    if (path.empty()) {
        return launchError(path, ENOENT);
    }
    SpawnSetup setup;
    if (!setup.ok()) {
        return launchError(path, ENOMEM);
    }
    // argv is the path alone: never a shell, never split on blanks.
    char* argv[] = {path.data(), nullptr};

    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        return launchError(path, errno);
    }
    UniqueFd readEnd(pipeFds[0]);
    UniqueFd writeEnd(pipeFds[1]);

    const pid_t middle = ::fork();
    if (middle < 0) {
        return launchError(path, errno);
    }
    if (middle == 0) {
        pid_t child = 0;
        int result = posix_spawn(&child, argv[0], setup.actions(), setup.attr(), argv, environ);
        ssize_t written;
        do {
            written = ::write(writeEnd.get(), &result, sizeof result);
        } while (written < 0 && errno == EINTR);
        ::_exit(0);
    }
    writeEnd.reset();

    int spawnResult = ECHILD;  // the intermediate died before reporting
    ssize_t got;
    do {
        got = ::read(readEnd.get(), &spawnResult, sizeof spawnResult);
    } while (got < 0 && errno == EINTR);
    if (got != static_cast<ssize_t>(sizeof spawnResult)) {
        spawnResult = ECHILD;
    }
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    if (spawnResult != 0) {
        return launchError(path, spawnResult);
    }
    return {};
}

}  // namespace quibnet
