/*
 * Plays a scripted exchange with a single TCP client on the loopback interface. The constructor
 * binds and listens before it starts the thread, so a client can connect as soon as the object
 * exists. The destructor joins that thread before closing the listening socket the thread polls.
 * If the setup fails, port_ stays 0 and no thread runs.
 */
#include "LoopbackServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <utility>

namespace quibnet::test {
namespace {

// A script that never sees its client gives up after this long, so a failing test cannot hang.
constexpr int kAcceptLimitMs = 10000;

}  // namespace

LoopbackServer::LoopbackServer(Script script) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // The zeroed address asks for port 0, so the kernel picks a free one, which getsockname then
    // reports.
    if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd_, 4) != 0 || ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        return;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([fd = listenFd_, script = std::move(script)] {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, kAcceptLimitMs) != 1) {
            return;
        }
        const int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            return;
        }
        script(client);
        ::close(client);
    });
}

LoopbackServer::~LoopbackServer() {
    if (thread_.joinable()) {
        thread_.join();
    }
    if (listenFd_ >= 0) {
        ::close(listenFd_);
    }
}

void LoopbackServer::sendText(int fd, const std::string& text) {
    std::size_t sent = 0;
    while (sent < text.size()) {
        // A send may take only part of the text, hence the loop; MSG_NOSIGNAL makes a vanished
        // client an error instead of a SIGPIPE.
        const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            return;
        }
        sent += static_cast<std::size_t>(n);
    }
}

std::string LoopbackServer::readLine(int fd) {
    std::string line;
    char c = 0;
    // Reading byte by byte leaves whatever follows the newline in the socket for the next call.
    while (::recv(fd, &c, 1, 0) == 1) {
        if (c == '\n') {
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            return line;
        }
        line += c;
    }
    return line;
}

void LoopbackServer::waitForClose(int fd) {
    char buffer[256];
    while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
    }
}

}  // namespace quibnet::test
