#include "FtpPeer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

extern char** environ;

namespace quibnet::test {
namespace {

constexpr const char* kPython = "/usr/bin/python3";
constexpr std::chrono::seconds kStartLimit{10};
constexpr std::chrono::seconds kEndLimit{5};
constexpr std::chrono::milliseconds kPollPeriod{20};

bool reaped(pid_t pid, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    do {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid || r < 0) {
            return true;
        }
        std::this_thread::sleep_for(kPollPeriod);
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

}  // namespace

FtpPeer::FtpPeer(const std::string& user, const std::string& password) : root_(dir_ / "root") {
    std::filesystem::create_directory(root_);
    writeFile(dir_ / "password", password);
    std::vector<std::string> args = {kPython,           FTP_PEER_SCRIPT,
                                     "--root",          root_.string(),
                                     "--user",          user,
                                     "--password-file", (dir_ / "password").string(),
                                     "--port-file",     (dir_ / "port.txt").string()};
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const std::string errFile = (dir_ / "stderr.txt").string();
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, kPython, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return;
    }
    pid_ = pid;

    const auto end = std::chrono::steady_clock::now() + kStartLimit;
    while (std::chrono::steady_clock::now() < end) {
        const std::string text = readFile(dir_ / "port.txt");
        if (!text.empty()) {
            port_ = static_cast<std::uint16_t>(std::stoi(text));
            return;
        }
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;  // it ended on its own: errors() tells why
            return;
        }
        std::this_thread::sleep_for(kPollPeriod);
    }
}

FtpPeer::~FtpPeer() {
    if (pid_ <= 0) {
        return;
    }
    ::kill(pid_, SIGTERM);
    if (!reaped(pid_, kEndLimit)) {
        ::kill(pid_, SIGKILL);
        (void)reaped(pid_, kEndLimit);
    }
}

std::string FtpPeer::errors() const {
    return readFile(dir_ / "stderr.txt");
}

}  // namespace quibnet::test
