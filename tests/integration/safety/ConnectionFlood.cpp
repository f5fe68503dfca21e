// A flood of connections to an abstract unix socket, as another local user may aim at a running
// Quibnet: connect and close in a loop, as fast as the kernel lets it, until ended by a signal.
// Usage: connection_flood NAME READY (NAME without the leading NUL; READY is written, holding
// the pid, once the first connection was made).

#include <cstddef>
#include <cstring>
#include <fstream>
#include <string>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 3) {
        return 2;
    }
    const std::string name = argv[1];
    const std::string ready = argv[2];
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (name.size() + 1 > sizeof addr.sun_path) {
        return 2;
    }
    std::memcpy(addr.sun_path + 1, name.data(), name.size());
    const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    bool announced = false;
    for (;;) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            continue;
        }
        const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), len) == 0;
        ::close(fd);
        if (connected && !announced) {
            {
                std::ofstream out(ready + ".tmp");
                out << ::getpid();
            }
            ::rename((ready + ".tmp").c_str(), ready.c_str());
            announced = true;
        }
    }
}
