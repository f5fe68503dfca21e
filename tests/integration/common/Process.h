#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace quibnet::test {

// A real program started by a test, ended by its pid when the object goes (also when the test
// fails half-way). Standard input is /dev/null or the given text; output and errors go to files.
class Process {
public:
    struct Options {
        std::vector<std::string> argv;                          // argv[0] is the program's path
        std::map<std::string, std::optional<std::string>> env;  // changes: a value, or nullopt to unset
        std::optional<std::string> input;                       // written to a pipe, then closed
        int inputFd = -1;                                       // or this descriptor (a terminal)
        std::filesystem::path outFile, errFile;                 // empty: /dev/null
    };

    explicit Process(Options options);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return pid_; }
    bool started() const { return pid_ > 0; }
    // Still running (not ended, not a zombie we have not reaped).
    bool running();
    // Waits for the end, bounded; the exit status, or nullopt on a timeout or a death by signal.
    std::optional<int> wait(std::chrono::milliseconds limit);
    int signalled() const { return termSignal_; }
    void signal(int signo) const;

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    int exitStatus_ = -1;
    int termSignal_ = 0;
};

// Polls cond until it holds or the limit passes: programs run on their own time.
bool waitUntil(const std::function<bool()>& cond, std::chrono::milliseconds limit);

// The path of the daemon under test.
std::filesystem::path daemonPath();

}  // namespace quibnet::test
