/*
 * Spawns a child with posix_spawn, feeds it optional input and tracks its end by polling waitpid.
 * The constructor sets up descriptors, environment and process group, and writes the whole input
 * before it returns. After that, wait() is the one place that reaps the child and records its exit
 * status or signal; running() and the destructor go through it. Once reaped_ is set, no later call
 * touches the pid, which the system may have given to another process.
 */
#include "common/Process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace quibnet::test {

using namespace std::chrono_literals;

namespace {

constexpr auto kKillWait = 5s;

// Names in changes are first left out of the inherited environment, then added back only if they
// have a value: with A set to "1" and B to nullopt, the child gets A=1 and no B.
std::vector<std::string> environmentWith(const std::map<std::string, std::optional<std::string>>& changes) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (changes.find(name) == changes.end()) {
            env.push_back(entry);
        }
    }
    for (const auto& [name, value] : changes) {
        if (value) {
            env.push_back(name + "=" + *value);
        }
    }
    return env;
}

// The pointers borrow the strings' own buffers, so texts must outlive the spawn and stay
// unmodified until then; the closing null ends the list, as argv and envp require.
std::vector<char*> pointersTo(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& t : texts) {
        pointers.push_back(t.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

Process::Process(Options options) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int inputPipe[2] = {-1, -1};
    if (options.input) {
        // Close-on-exec keeps the child from inheriting the write end, which would stop it from
        // ever seeing the end of its input; the dup2 copy on standard input does not carry the
        // flag.
        if (::pipe2(inputPipe, O_CLOEXEC) != 0) {
            posix_spawn_file_actions_destroy(&actions);
            return;
        }
        posix_spawn_file_actions_adddup2(&actions, inputPipe[0], STDIN_FILENO);
    } else if (options.inputFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, options.inputFd, STDIN_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    const auto sink = [](const std::filesystem::path& file) {
        return file.empty() ? std::string("/dev/null") : file.string();
    };
    const std::string out = sink(options.outFile);
    const std::string err = sink(options.errFile);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

    // A new process group, so a signal meant for it never reaches the test.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    // A blocked-signal mask survives exec, so an empty one is set in case the spawning thread
    // blocks signals.
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);

    std::vector<std::string> env = environmentWith(options.env);
    std::vector<char*> argv = pointersTo(options.argv);
    std::vector<char*> envp = pointersTo(env);
    if (posix_spawn(&pid_, argv[0], &actions, &attr, argv.data(), envp.data()) != 0) {
        pid_ = -1;
    }
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (options.input) {
        ::close(inputPipe[0]);
        const std::string& text = *options.input;
        std::size_t done = 0;
        while (pid_ > 0 && done < text.size()) {
            // A write may take only part of the text, so the next one resumes after the bytes
            // already accepted.
            const ssize_t n = ::write(inputPipe[1], text.data() + done, text.size() - done);
            if (n <= 0) {
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        ::close(inputPipe[1]);
    }
}

Process::~Process() {
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, SIGKILL);
        wait(kKillWait);
    }
}

bool Process::running() {
    if (pid_ <= 0 || reaped_) {
        return false;
    }
    // wait gives nullopt both for a live child and for one killed by a signal; reaped_ tells them
    // apart.
    return !wait(0ms).has_value() && !reaped_;
}

std::optional<int> Process::wait(std::chrono::milliseconds limit) {
    if (pid_ <= 0) {
        return std::nullopt;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!reaped_) {
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            reaped_ = true;
            if (WIFEXITED(status)) {
                exitStatus_ = WEXITSTATUS(status);
            } else if (WIFSIGNALED(status)) {
                termSignal_ = WTERMSIG(status);
            }
            break;
        }
        if (done < 0 && errno != EINTR) {
            return std::nullopt;
        }
        // Checked after waitpid, so a limit of 0ms still polls once.
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(5ms);
    }
    if (termSignal_ != 0) {
        return std::nullopt;
    }
    return exitStatus_;
}

void Process::signal(int signo) const {
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, signo);
    }
}

bool waitUntil(const std::function<bool()>& cond, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!cond()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

std::filesystem::path daemonPath() {
    return QUIBNETD_PATH;
}

}  // namespace quibnet::test
