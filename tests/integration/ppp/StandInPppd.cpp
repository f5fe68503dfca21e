// A stand-in for pppd, for the dial-up layer's tests: the same command line, exit statuses and
// linkname pid file, and a tun device named ppp0 in place of the kernel's PPP unit (the test
// runs it inside a network namespace of its own).
//
//   pppd call ENTRY linkname NAME user LOGIN updetach plugin passwordfd.so passwordfd N
//
// It reads the password from fd N, checks it against the peer file's "#test-password" line,
// brings ppp0 up with 10.64.0.2 peer 10.64.0.1, writes PIDFOLDER/ppp-NAME.pid and detaches the
// way updetach does: the parent exits 0 once the link is up, the child holds the link until
// SIGTERM. The child also plays the peer: every IPv4 packet sent to it comes back with source
// and destination swapped, so both directions of the interface counters move.

#include <array>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "StandInProtocol.h"

namespace {

using namespace quibnet::test::ppp;

constexpr const char* kTunDevice = "/dev/net/tun";
constexpr std::size_t kArgumentCount = 12;
constexpr std::size_t kMaxPacket = 65536;
constexpr std::size_t kIpv4HeaderMin = 20;
constexpr std::size_t kIpv4SourceAt = 12;
constexpr std::size_t kIpv4AddressSize = 4;

std::string g_entry = "?";

[[noreturn]] void fail(int status, const std::string& why) {
    if (const char* log = std::getenv(kLogFileEnv)) {
        std::ofstream out(log, std::ios::app);
        out << "stand-in pppd (" << g_entry << "): exit " << status << ": " << why << "\n";
    }
    std::exit(status);
}

std::string errnoText() {
    return std::strerror(errno);
}

// Every descriptor we hold besides the standard streams and the password pipe: the dialer must
// close everything else before pppd runs.
std::vector<int> strayDescriptors(int passwordFd) {
    std::vector<int> stray;
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr) {
        return stray;
    }
    const int own = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        int fd = -1;
        const std::string_view name = entry->d_name;
        if (std::from_chars(name.data(), name.data() + name.size(), fd).ec != std::errc()) {
            continue;
        }
        if (fd > STDERR_FILENO && fd != passwordFd && fd != own) {
            stray.push_back(fd);
        }
    }
    ::closedir(dir);
    return stray;
}

std::string readAll(int fd) {
    std::string text;
    std::array<char, 512> buffer{};
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        text.append(buffer.data(), static_cast<std::size_t>(n));
    }
    return text;
}

struct PeerScript {
    bool found = false;
    std::string password;
    bool checkUser = false;
    std::string user;
    int exitStatus = 0;
    bool hang = false;
};

PeerScript readPeerFile(const std::string& path) {
    PeerScript script;
    std::ifstream in(path);
    if (!in) {
        return script;
    }
    script.found = true;
    std::string line;
    while (std::getline(in, line)) {
        const std::string_view text = line;
        if (text.starts_with(kPasswordLine)) {
            script.password = std::string(text.substr(kPasswordLine.size()));
        } else if (text.starts_with(kUserLine)) {
            script.checkUser = true;
            script.user = std::string(text.substr(kUserLine.size()));
        } else if (text.starts_with(kExitLine)) {
            script.exitStatus = std::atoi(std::string(text.substr(kExitLine.size())).c_str());
        } else if (text == kHangLine) {
            script.hang = true;
        }
    }
    return script;
}

void writeFileAtomically(const std::string& path, const std::string& text) {
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << text;
        if (!out.flush()) {
            fail(kExitFatal, "cannot write " + temporary);
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        fail(kExitFatal, "cannot rename " + temporary + ": " + errnoText());
    }
}

sigset_t terminationSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}

void setAddress(int sock, unsigned long request, const char* address, const char* what) {
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, kInterfaceName, IFNAMSIZ - 1);
    sockaddr_in in{};
    in.sin_family = AF_INET;
    ::inet_pton(AF_INET, address, &in.sin_addr);
    std::memcpy(&ifr.ifr_addr, &in, sizeof in);
    if (::ioctl(sock, request, &ifr) != 0) {
        fail(kExitFatal, std::string("cannot set the ") + what + " address: " + errnoText());
    }
}

// ppp0 as a tun device, addressed as pppd's IPCP would leave it, and up.
int bringLinkUp() {
    const int tun = ::open(kTunDevice, O_RDWR | O_CLOEXEC);
    if (tun < 0) {
        fail(kExitFatal, std::string("cannot open ") + kTunDevice + ": " + errnoText());
    }
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, kInterfaceName, IFNAMSIZ - 1);
    ifr.ifr_flags = IFF_TUN | IFF_NO_PI;
    if (::ioctl(tun, TUNSETIFF, &ifr) != 0) {
        fail(kExitFatal, "cannot create " + std::string(kInterfaceName) + ": " + errnoText());
    }
    const int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sock < 0) {
        fail(kExitFatal, "socket: " + errnoText());
    }
    setAddress(sock, SIOCSIFADDR, kLocalAddress, "local");
    setAddress(sock, SIOCSIFDSTADDR, kPeerAddress, "peer");
    if (::ioctl(sock, SIOCGIFFLAGS, &ifr) != 0) {
        fail(kExitFatal, "SIOCGIFFLAGS: " + errnoText());
    }
    ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP | IFF_RUNNING);
    if (::ioctl(sock, SIOCSIFFLAGS, &ifr) != 0) {
        fail(kExitFatal, "cannot bring the link up: " + errnoText());
    }
    ::close(sock);
    return tun;
}

// The detached pppd: plays the peer until a termination signal, then removes its pid file.
[[noreturn]] void holdLink(int tun, const std::string& pidFile) {
    const sigset_t signals = terminationSignals();
    const int signals_fd = ::signalfd(-1, &signals, SFD_CLOEXEC);
    if (signals_fd < 0) {
        fail(kExitFatal, "signalfd: " + errnoText());
    }
    std::vector<unsigned char> packet(kMaxPacket);
    for (;;) {
        std::array<pollfd, 2> fds = {{{tun, POLLIN, 0}, {signals_fd, POLLIN, 0}}};
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            continue;
        }
        if ((fds[1].revents & POLLIN) != 0) {
            break;
        }
        if ((fds[0].revents & POLLIN) == 0) {
            continue;
        }
        const ssize_t n = ::read(tun, packet.data(), packet.size());
        if (n < static_cast<ssize_t>(kIpv4HeaderMin) || (packet[0] >> 4) != 4) {
            continue;
        }
        // Swapping the two addresses keeps the IPv4 and UDP/TCP checksums valid: both sum the
        // same words.
        std::array<unsigned char, kIpv4AddressSize> source{};
        std::memcpy(source.data(), &packet[kIpv4SourceAt], kIpv4AddressSize);
        std::memmove(&packet[kIpv4SourceAt], &packet[kIpv4SourceAt + kIpv4AddressSize], kIpv4AddressSize);
        std::memcpy(&packet[kIpv4SourceAt + kIpv4AddressSize], source.data(), kIpv4AddressSize);
        const ssize_t written = ::write(tun, packet.data(), static_cast<std::size_t>(n));
        static_cast<void>(written);
    }
    ::unlink(pidFile.c_str());
    ::close(tun);
    std::exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv, argv + argc);
    if (args.size() >= 3) {
        g_entry = args[2];
    }
    if (args.size() != kArgumentCount || args[1] != "call" || args[3] != "linkname" || args[5] != "user" ||
        args[7] != "updetach" || args[8] != "plugin" || args[9] != "passwordfd.so" || args[10] != "passwordfd") {
        std::string line;
        for (const std::string& arg : args) {
            line += " [" + arg + "]";
        }
        fail(kExitOptionError, "unexpected arguments:" + line);
    }
    const std::string& entry = args[2];
    const std::string& linkName = args[4];
    const std::string& user = args[6];
    int passwordFd = -1;
    if (std::from_chars(args[11].data(), args[11].data() + args[11].size(), passwordFd).ec != std::errc()) {
        fail(kExitOptionError, "passwordfd is not a number: " + args[11]);
    }

    // Before anything of ours opens a file.
    const std::vector<int> stray = strayDescriptors(passwordFd);
    const std::string password = readAll(passwordFd);
    ::close(passwordFd);
    if (!stray.empty()) {
        fail(kExitFatal, "descriptor " + std::to_string(stray.front()) + " was left open by the dialer");
    }

    const char* peersFolder = std::getenv(kPeersFolderEnv);
    const char* pidFolder = std::getenv(kPidFolderEnv);
    if (peersFolder == nullptr || pidFolder == nullptr) {
        fail(kExitOptionError, "the test's folders are not in the environment");
    }
    const PeerScript script = readPeerFile(std::string(peersFolder) + "/" + entry);
    if (!script.found) {
        fail(kExitOptionError, "no peer file " + entry);
    }
    if (script.exitStatus != 0) {
        fail(script.exitStatus, "scripted exit");
    }

    // Blocked from here on, for sigwait and signalfd; the default disposition would end us
    // before the pid file is removed.
    const sigset_t signals = terminationSignals();
    sigprocmask(SIG_BLOCK, &signals, nullptr);

    if (script.hang) {
        writeFileAtomically(std::string(pidFolder) + "/" + entry + std::string(kStartedSuffix),
                            std::to_string(::getpid()) + "\n");
        int signal = 0;
        sigwait(&signals, &signal);
        fail(kExitUserRequest, "ended by signal " + std::to_string(signal) + " while dialling");
    }
    if (password != script.password || (script.checkUser && user != script.user)) {
        fail(kExitAuthFailed, "the peer refused the user name or password");
    }

    const int tun = bringLinkUp();
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) {
        fail(kExitFatal, "pipe: " + errnoText());
    }
    const std::string pidFile = std::string(pidFolder) + "/ppp-" + linkName + ".pid";
    const pid_t child = ::fork();
    if (child < 0) {
        fail(kExitFatal, "fork: " + errnoText());
    }
    if (child == 0) {
        ::close(ready[0]);
        ::setsid();
        writeFileAtomically(pidFile, std::to_string(::getpid()) + "\n" + kInterfaceName + "\n");
        const char done = 1;
        const ssize_t written = ::write(ready[1], &done, 1);
        static_cast<void>(written);
        ::close(ready[1]);
        holdLink(tun, pidFile);
    }
    ::close(ready[1]);
    ::close(tun);
    char done = 0;
    ssize_t got = 0;
    do {
        got = ::read(ready[0], &done, 1);
    } while (got < 0 && errno == EINTR);
    if (got != 1) {
        fail(kExitFatal, "the detached child did not report");
    }
    return 0;
}
