#include "HttpPeer.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <thread>

extern char** environ;

namespace quibnet::test {
namespace {

constexpr const char* kPython = "/usr/bin/python3";
constexpr std::chrono::seconds kStartLimit{10};
constexpr std::chrono::seconds kEndLimit{5};
constexpr std::chrono::milliseconds kPollPeriod{20};

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                    out += escaped;
                } else {
                    out += c;  // UTF-8 passes as it is
                }
        }
    }
    return out + "\"";
}

std::string scriptJson(const std::map<std::string, std::vector<PeerAnswer>>& script) {
    std::ostringstream out;
    out << "{";
    bool firstPath = true;
    for (const auto& [path, answers] : script) {
        out << (firstPath ? "" : ",") << jsonString(path) << ":[";
        firstPath = false;
        for (std::size_t i = 0; i < answers.size(); ++i) {
            const PeerAnswer& a = answers[i];
            out << (i == 0 ? "" : ",") << "{\"status\":" << a.status << ",\"body\":" << jsonString(a.body)
                << ",\"delay\":" << a.delaySeconds << ",\"headers\":{";
            bool firstHeader = true;
            for (const auto& [name, value] : a.headers) {
                out << (firstHeader ? "" : ",") << jsonString(name) << ":" << jsonString(value);
                firstHeader = false;
            }
            out << "}";
            if (a.auth) {
                out << ",\"auth\":" << jsonString(*a.auth);
            }
            out << "}";
        }
        out << "]";
    }
    out << "}";
    return out.str();
}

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

std::optional<std::string> PeerRequest::header(const std::string& name) const {
    for (const auto& [n, v] : headers) {
        if (n == name) {
            return v;
        }
    }
    return std::nullopt;
}

HttpPeer::HttpPeer(const std::map<std::string, std::vector<PeerAnswer>>& script, std::optional<Tls> tls)
    : tls_(tls.has_value()) {
    writeFile(dir_ / "script.json", scriptJson(script));
    writeFile(dir_ / "requests.txt", "");
    std::vector<std::string> args = {kPython,       (std::filesystem::path(HTTP_PEER_SCRIPT)).string(),
                                     "--script",    (dir_ / "script.json").string(),
                                     "--log",       (dir_ / "requests.txt").string(),
                                     "--port-file", (dir_ / "port.txt").string()};
    if (tls) {
        args.insert(args.end(), {"--tls", tls->certificate.string(), tls->key.string()});
    }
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

HttpPeer::~HttpPeer() {
    if (pid_ <= 0) {
        return;
    }
    ::kill(pid_, SIGTERM);
    if (!reaped(pid_, kEndLimit)) {
        ::kill(pid_, SIGKILL);
        (void)reaped(pid_, kEndLimit);
    }
}

std::string HttpPeer::url(const std::string& path) const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<PeerRequest> HttpPeer::requests() const {
    std::vector<PeerRequest> out;
    std::istringstream in(readFile(dir_ / "requests.txt"));
    std::string line;
    std::optional<PeerRequest> current;
    while (std::getline(in, line)) {
        if (line.empty()) {
            if (current) {
                out.push_back(std::move(*current));
                current.reset();
            }
        } else if (!current) {
            current.emplace();
            const std::size_t space = line.find(' ');
            current->method = line.substr(0, space);
            current->target = space == std::string::npos ? "" : line.substr(space + 1);
        } else {
            const std::size_t colon = line.find(": ");
            current->headers.emplace_back(line.substr(0, colon),
                                          colon == std::string::npos ? "" : line.substr(colon + 2));
        }
    }
    return out;
}

std::string HttpPeer::errors() const {
    return readFile(dir_ / "stderr.txt");
}

std::uint16_t closedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return 0;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    std::uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(fd);
    return port;
}

}  // namespace quibnet::test
