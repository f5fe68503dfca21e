/*
 * Launches dbus-daemon through Process and holds the constructor until its socket accepts a
 * connection or 20 seconds pass. One socket path, derived from the test's folder, serves both as
 * the daemon's listen address and as the target of the probe. The daemon's standard error lands in
 * the same folder, where errors() reads it back.
 */
#include "common/PrivateBus.h"

#include <chrono>
#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "fakes/TestSupport.h"

namespace quibnet::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kStartLimit = 20s;

bool canConnect(const fs::path& socketPath) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
    // A successful connect shows that the daemon is listening; the socket file's existence alone
    // would not.
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

PrivateBus::PrivateBus(const fs::path& dir) : dir_(dir) {
    const fs::path socket = dir_ / "bus_socket";
    address_ = "unix:path=" + socket.string();
    Process::Options options;
    options.argv = {"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address_};
    options.errFile = dir_ / "dbus.err";
    daemon_ = std::make_unique<Process>(std::move(options));
    ready_ = daemon_->started() && waitUntil([&] { return canConnect(socket); }, kStartLimit);
}

std::string PrivateBus::errors() const {
    return readFile(dir_ / "dbus.err");
}

}  // namespace quibnet::test
