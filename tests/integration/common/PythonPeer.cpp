/*
 * Runs python scripts as child processes and hands their port or their output to the tests. The
 * interpreter is put in front of the arguments and Process starts the result; the PythonPeer
 * constructor then polls the caller's probe until it names a port, the process ends or startLimit
 * passes. In the last two cases the port stays 0, which callers have to check.
 */
#include "common/PythonPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <thread>
#include <utility>

#include "fakes/TestSupport.h"

namespace quibnet::test {

namespace {

constexpr std::chrono::seconds kEndLimit{5};
constexpr std::chrono::milliseconds kPollPeriod{20};

Process::Options pythonWith(std::vector<std::string> args) {
    Process::Options options;
    options.argv = std::move(args);
    options.argv.insert(options.argv.begin(), kPeerPython);
    return options;
}

Process::Options serverOptions(std::vector<std::string> args, const std::filesystem::path& errFile,
                               std::map<std::string, std::optional<std::string>> env) {
    Process::Options options = pythonWith(std::move(args));
    options.errFile = errFile;
    options.env = std::move(env);
    return options;
}

}  // namespace

PythonPeer::PythonPeer(std::vector<std::string> args, const std::filesystem::path& errFile, const PortProbe& probe,
                       std::chrono::seconds startLimit, std::map<std::string, std::optional<std::string>> env)
    : process_(serverOptions(std::move(args), errFile, std::move(env))) {
    if (!process_.started()) {
        return;
    }
    const auto end = std::chrono::steady_clock::now() + startLimit;
    while (std::chrono::steady_clock::now() < end) {
        if (const std::optional<std::uint16_t> port = probe()) {
            port_ = *port;
            return;
        }
        // The probe is asked before this, so a port already reported counts even if the process
        // has ended since.
        if (!process_.running()) {
            return;  // it ended on its own: its standard error tells why
        }
        std::this_thread::sleep_for(kPollPeriod);
    }
}

PythonPeer::~PythonPeer() {
    // A polite end first, so the server finishes writing what it logs; Process kills what is left.
    process_.signal(SIGTERM);
    (void)process_.wait(kEndLimit);
}

std::uint16_t closedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return 0;
    }
    // The port in the zeroed address is 0, which lets the kernel pick a free one; getsockname
    // tells which. If either call fails, 0 is returned.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    std::uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(fd);
    return port;
}

std::optional<std::uint16_t> portWrittenTo(const std::filesystem::path& file) {
    const std::string text = readFile(file);
    // Empty means not written yet, so a probe can poll with this. Other text must begin with a
    // number, or stoi throws; "8025\n" gives 8025.
    if (text.empty()) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(std::stoi(text));
}

std::string pythonOutput(std::vector<std::string> args, const std::filesystem::path& outFile,
                         std::chrono::seconds limit) {
    Process::Options options = pythonWith(std::move(args));
    options.outFile = outFile;
    Process process(std::move(options));
    // Any status will do: a script that ends with an error in time still has its output returned.
    if (!process.wait(limit).has_value()) {
        return {};
    }
    return readFile(outFile);
}

}  // namespace quibnet::test
