#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace quibnet::test {

// A TCP server of the test itself on a free port of 127.0.0.1: accepts one connection and runs
// the script with its descriptor on a thread of its own; the connection is closed when the script
// returns. The destructor waits for the script, so a script must end on its own (a silent server
// waits for the client to close, readLine returning at the end of the stream).
class LoopbackServer {
public:
    using Script = std::function<void(int fd)>;

    explicit LoopbackServer(Script script);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::uint16_t port() const { return port_; }

    // Helpers for scripts.
    static void sendText(int fd, const std::string& text);
    // One line without its CR LF; empty at the end of the stream.
    static std::string readLine(int fd);
    // Waits until the client closes its end (reading and dropping what it sends).
    static void waitForClose(int fd);

private:
    int listenFd_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

}  // namespace quibnet::test
