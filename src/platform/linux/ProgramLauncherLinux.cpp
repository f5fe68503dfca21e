#include <algorithm>
#include <cerrno>
#include <csignal>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/linux/SpawnSetup.h"
#include "platform/linux/SystemInfoLinux.h"
#include "platform/linux/UniqueFd.h"

extern char** environ;  // NOLINT(readability-redundant-declaration): POSIX declares it nowhere

namespace quibnet {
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
    return launchDetachedWith(program, {}, {});
}

Result<void> ProgramLauncherLinux::launchDetachedWith(const std::filesystem::path& program,
                                                      const std::vector<std::string>& arguments,
                                                      const std::vector<EnvironmentVariable>& environment) {
    std::string path = program.string();
    if (path.empty()) {
        return errnoError("Cannot start", path, ENOENT);
    }
    SpawnSetup setup;
    if (!setup.ok()) {
        return errnoError("Cannot start", path, ENOMEM);
    }
    // argv is the path, then each argument as one word: never a shell, never split on blanks.
    std::vector<std::string> words = arguments;
    std::vector<char*> argv{path.data()};
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    // Our environment with the given variables in place of any of the same name, all built
    // before the fork: the intermediate process must not allocate.
    std::vector<std::string> added;
    for (const EnvironmentVariable& variable : environment) {
        added.push_back(variable.name + "=" + variable.value);
    }
    std::vector<char*> envp;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const bool replaced = std::any_of(environment.begin(), environment.end(), [&](const EnvironmentVariable& v) {
            return text.size() > v.name.size() && text.starts_with(v.name) && text[v.name.size()] == '=';
        });
        if (!replaced) {
            envp.push_back(*entry);
        }
    }
    for (std::string& entry : added) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);

    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        return errnoError("Cannot start", path, errno);
    }
    UniqueFd readEnd(pipeFds[0]);
    UniqueFd writeEnd(pipeFds[1]);

    const pid_t middle = ::fork();
    if (middle < 0) {
        return errnoError("Cannot start", path, errno);
    }
    if (middle == 0) {
        pid_t child = 0;
        int result = posix_spawn(&child, argv[0], setup.actions(), setup.attr(), argv.data(), envp.data());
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
        return errnoError("Cannot start", path, spawnResult);
    }
    return {};
}

}  // namespace quibnet
