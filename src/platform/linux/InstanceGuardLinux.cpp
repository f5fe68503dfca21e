#include "platform/linux/InstanceGuardLinux.h"

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sodium.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/linux/UniqueFd.h"

namespace quibnet {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kSocketPrefix = "quibnet:";
constexpr std::string_view kHashedMarker = "#";
constexpr std::string_view kShowRequest = "show\n";
constexpr std::string_view kOkReply = "ok\n";
constexpr std::size_t kHashBytes = 16;  // 32 hex digits: no two app folders meet by chance
constexpr std::size_t kMaxRequestBytes = 16;
constexpr int kListenBacklog = 8;
// Connections taken per wake-up of the loop. Accepting until none is left would let anyone who
// can connect (the abstract name is visible to every user) keep the event loop in this handler
// with a connection flood; a few at a time, and the loop comes back here while more wait.
constexpr int kAcceptsPerWakeUp = 4;
constexpr mode_t kLockFileMode = 0600;

// The address of an abstract socket: sun_path[0] is NUL, the name follows without terminator.
socklen_t makeAddress(const std::string& name, sockaddr_un& addr) {
    addr = {};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path + 1, name.data(), name.size());
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
}

// Only a process of our own user may ask us to show a window, and only one of our own user is
// taken for the running instance: abstract names are visible to every user of the network
// namespace, so another user could take ours first.
bool peerIsSameUser(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::geteuid();
}

int remainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Reads until a line end, maxBytes or the deadline; returns what came.
std::string readLine(int fd, std::size_t maxBytes, Clock::time_point deadline) {
    std::string text;
    while (text.size() < maxBytes && (text.empty() || text.back() != '\n')) {
        pollfd pfd{fd, POLLIN, 0};
        const int ready = ::poll(&pfd, 1, remainingMs(deadline));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            break;
        }
        std::array<char, kMaxRequestBytes> buffer{};
        const ssize_t got = ::recv(fd, buffer.data(), std::min(buffer.size(), maxBytes - text.size()), 0);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        text.append(buffer.data(), static_cast<std::size_t>(got));
    }
    return text;
}

bool sendAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t sent = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

class InstanceGuardLinux final : public InstanceGuard {
public:
    InstanceGuardLinux(fs::path appDir, InstanceGuardTimings timings) : appDir_(std::move(appDir)), timings_(timings) {}
    ~InstanceGuardLinux() override { release(); }
    InstanceGuardLinux(const InstanceGuardLinux&) = delete;
    InstanceGuardLinux& operator=(const InstanceGuardLinux&) = delete;

    Result<Outcome> acquire() override {
        if (lock_.valid()) {
            return Outcome::First;
        }
        std::error_code ec;
        fs::path canonical = fs::canonical(appDir_, ec);
        if (ec) {
            return Error{"Cannot use the folder " + appDir_.string() + ": " + ec.message(), ec.value()};
        }
        name_ = instanceSocketName(canonical);

        // A running instance answers before we touch anything in its folder.
        const Reply reply = askRunningInstance();
        if (reply == Reply::Answered) {
            return Outcome::AnotherIsRunning;
        }

        const fs::path lockFile = canonical / kInstanceLockFileName;
        UniqueFd lock(::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, kLockFileMode));
        if (!lock.valid()) {
            return errnoError("Cannot open", lockFile.c_str(), errno);
        }
        if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
            const int code = errno;
            if (code != EWOULDBLOCK) {
                return errnoError("Cannot lock", lockFile.c_str(), code);
            }
            // The lock decides. Held by an instance of ours that is busy (it got the request and
            // shows itself when it can), or that has not started listening yet: give that one a
            // moment to hear the request.
            lock.reset();
            if (reply == Reply::Silent) {
                return Outcome::AnotherIsRunning;
            }
            for (int attempt = 0; attempt < timings_.connectAttempts; ++attempt) {
                std::this_thread::sleep_for(timings_.retryDelay);
                if (askRunningInstance() != Reply::None) {
                    break;
                }
            }
            return Outcome::AnotherIsRunning;
        }
        lock_ = std::move(lock);
        listen_ = listenOn(name_);
        // Without the socket (its name taken by another user's process) we still run; a second
        // start then finds the lock held and ends all the same, only no window comes up.
        return Outcome::First;
    }

    int listenFd() const override { return listen_.get(); }

    void handleIncoming(const std::function<void()>& onShowRequest) override {
        if (!listen_.valid()) {
            return;
        }
        for (int accepted = 0; accepted < kAcceptsPerWakeUp; ++accepted) {
            UniqueFd conn(::accept4(listen_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
            if (!conn.valid()) {
                if (errno == EINTR || errno == ECONNABORTED) {
                    continue;
                }
                return;  // EAGAIN: no more pending connection
            }
            if (!peerIsSameUser(conn.get())) {
                continue;
            }
            const std::string request = readLine(conn.get(), kMaxRequestBytes, Clock::now() + timings_.requestTimeout);
            if (request != kShowRequest) {
                continue;
            }
            // Answer first: the second start ends as soon as it knows it was heard.
            sendAll(conn.get(), kOkReply);
            conn.reset();
            if (onShowRequest) {
                onShowRequest();
            }
        }
    }

    void release() override {
        // The socket goes first, so a start racing with our end never talks to a dying instance.
        listen_.reset();
        lock_.reset();  // closing the only descriptor drops the flock
    }

private:
    static UniqueFd listenOn(const std::string& name) {
        UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (!fd.valid()) {
            return {};
        }
        sockaddr_un addr{};
        const socklen_t len = makeAddress(name, addr);
        if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), len) != 0 ||
            ::listen(fd.get(), kListenBacklog) != 0) {
            return {};
        }
        return fd;
    }

    // What came of asking the name's listener to show itself.
    enum class Reply {
        Answered,  // an instance of our user heard the request and said so
        Silent,    // a listener of our user took the request and has not answered (yet)
        None,      // nobody, or not one of ours: another user's, or a queue too full to tell
    };

    Reply askRunningInstance() const {
        UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (!fd.valid()) {
            return Reply::None;
        }
        sockaddr_un addr{};
        const socklen_t len = makeAddress(name_, addr);
        // EAGAIN (a full queue) tells nothing of whose the listener is: another user may hold
        // the name with a queue kept full, so it counts for nothing and the lock decides.
        if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), len) != 0 || !peerIsSameUser(fd.get()) ||
            !sendAll(fd.get(), kShowRequest)) {
            return Reply::None;
        }
        const std::string reply = readLine(fd.get(), kOkReply.size(), Clock::now() + timings_.replyTimeout);
        return reply == kOkReply ? Reply::Answered : Reply::Silent;
    }

    fs::path appDir_;
    InstanceGuardTimings timings_;
    std::string name_;
    UniqueFd lock_;
    UniqueFd listen_;
};

}  // namespace

std::string instanceSocketName(const fs::path& canonicalAppDir) {
    const std::string path = canonicalAppDir.string();
    std::string name = std::string(kSocketPrefix) + path;
    // sun_path holds 108 bytes, the first of which is the NUL that makes the name abstract.
    constexpr std::size_t kMaxNameBytes = sizeof(sockaddr_un::sun_path) - 1;
    if (name.size() <= kMaxNameBytes) {
        return name;
    }
    // Idempotent; should it fail, the generic hash still runs on its portable code.
    [[maybe_unused]] const int sodiumReady = sodium_init();
    std::array<unsigned char, kHashBytes> hash{};
    crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const unsigned char*>(path.data()), path.size(),
                       nullptr, 0);
    std::array<char, kHashBytes * 2 + 1> hex{};
    sodium_bin2hex(hex.data(), hex.size(), hash.data(), hash.size());
    return std::string(kSocketPrefix) + std::string(kHashedMarker) + hex.data();
}

std::unique_ptr<InstanceGuard> makeInstanceGuard(const fs::path& appDir, InstanceGuardTimings timings) {
    return std::make_unique<InstanceGuardLinux>(appDir, timings);
}

std::unique_ptr<InstanceGuard> makeInstanceGuard(const fs::path& appDir) {
    return makeInstanceGuard(appDir, InstanceGuardTimings{});
}

}  // namespace quibnet
