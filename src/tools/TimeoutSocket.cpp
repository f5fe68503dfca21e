/*
 * Gives its callers blocking TCP calls on top of a non-blocking descriptor. Waits on the
 * connection go through waitFor, which polls the socket together with a descriptor that a stop
 * request writes to. A connect resolves the name on a detached thread, then tries the addresses in
 * turn under one deadline. Once startTls has succeeded on an open connection, send and receive go
 * to the TLS session, which comes back through the transport to the plain methods. A stop request
 * is never withdrawn, so later waits on the same object end at once.
 */
#include "tools/TimeoutSocket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace quibnet {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Without a wake-up descriptor a stop request is seen at the end of a slice of this length.
constexpr std::chrono::milliseconds kStopSlice{100};

Error cancelled() {
    return errnoError(ECANCELED);
}

struct AddrInfoDeleter {
    void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};

// One resolution under way, shared by the socket that waits for it and the thread that runs it:
// the socket may stop waiting and go, the thread ends on its own and frees what is left.
struct Lookup {
    // Guards finished and result, which the resolving thread sets together before it notifies.
    std::mutex mutex;
    // The wait with a stop token exists only in the _any variant.
    std::condition_variable_any done;
    bool finished = false;
    std::optional<Result<std::vector<Endpoint>>> result;
};

}  // namespace

Result<std::vector<Endpoint>> resolveTcpEndpoints(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type getaddrinfo would list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    const int gai = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (gai != 0) {
        // With EAI_SYSTEM the reason is in errno, so the text comes from there, while the code
        // stays getaddrinfo's. Those codes are negative in glibc, so connect cannot take one for
        // ECANCELED.
        return Error{gai == EAI_SYSTEM ? errnoText(errno) : std::string(::gai_strerror(gai)), gai};
    }
    const std::unique_ptr<addrinfo, AddrInfoDeleter> list(found);
    std::vector<Endpoint> out;
    for (const addrinfo* ai = list.get(); ai != nullptr; ai = ai->ai_next) {
        // The copy below must fit the fixed storage of an Endpoint.
        if (ai->ai_addrlen > sizeof(sockaddr_storage)) {
            continue;
        }
        Endpoint e;
        std::memcpy(&e.address, ai->ai_addr, ai->ai_addrlen);
        e.length = ai->ai_addrlen;
        e.family = ai->ai_family;
        out.push_back(e);
    }
    return out;
}

HostPort splitHostPort(std::string_view text, int defaultPort) {
    std::string_view host = text;
    std::string_view port;
    bool hasPort = false;
    if (!text.empty() && text.front() == '[') {
        const std::size_t close = text.find(']');
        if (close != std::string_view::npos) {
            // For "[::1]:43" the bracket closes at index 4, so the host is the 3 characters from
            // index 1 and the rest is ":43". An opening bracket that is never closed leaves the
            // whole text as the host.
            host = text.substr(1, close - 1);
            const std::string_view rest = text.substr(close + 1);
            if (!rest.empty() && rest.front() == ':') {
                port = rest.substr(1);
                hasPort = true;
            }
        }
    } else if (const std::size_t colon = text.find(':');
               colon != std::string_view::npos && text.find(':', colon + 1) == std::string_view::npos) {
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
        hasPort = true;
    }
    HostPort out{std::string(host), defaultPort};
    if (!hasPort || port.empty()) {
        return out;
    }
    int value = 0;
    for (const char c : port) {
        // The size is tested before another digit is added, so value stays at or below 655359 and
        // cannot overflow. "700000" is refused here at its sixth digit; "70000" gets through the
        // loop and is refused by the range test after it.
        if (c < '0' || c > '9' || value > 65535) {
            out.port = 0;
            return out;
        }
        value = value * 10 + (c - '0');
    }
    out.port = value >= 1 && value <= 65535 ? value : 0;
    return out;
}

AskRetry askOnEngineThread(MainThread& mainThread, std::function<bool()> ask, std::stop_token stop) {
    // An empty result is itself a Cancel: receivePlain tests for it before calling.
    if (!ask) {
        return {};
    }
    // The function keeps a reference to mainThread, which must outlive it; ask and stop are its
    // own.
    return [&mainThread, ask = std::move(ask), stop = std::move(stop)]() {
        bool retry = false;
        // The inner lambda writes to a local of this call, so this relies on send returning only
        // when ask has run or will not run any more.
        if (!mainThread.send([&] { retry = ask(); }, stop)) {
            return false;
        }
        return retry;
    };
}

CTimeoutSocket::CTimeoutSocket(std::chrono::milliseconds timeout, AskRetry askRetry, std::stop_token stop,
                               std::chrono::milliseconds connectTimeout)
    : timeout_(timeout), connectTimeout_(connectTimeout), askRetry_(std::move(askRetry)), stop_(std::move(stop)) {
    // Non-blocking, so that the write in the stop callback cannot hold up the thread that requests
    // the stop.
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ >= 0 && stop_.stop_possible()) {
        // The counter stays above zero once written, so every later poll returns at once too.
        onStop_.emplace(stop_, std::function<void()>([fd = wakeFd_] {
                            const std::uint64_t one = 1;
                            (void)!::write(fd, &one, sizeof one);
                        }));
    }
}

CTimeoutSocket::~CTimeoutSocket() {
    onStop_.reset();  // waits for a callback under way, before its descriptor goes
    close();
    if (wakeFd_ >= 0) {
        ::close(wakeFd_);
    }
}

// The session is closed while the descriptor is still open, because it reaches the connection
// through the transport. Setting fd_ to -1 makes a second call do nothing and keeps a number the
// system has since reused from being closed.
void CTimeoutSocket::close() {
    if (tls_) {
        tls_->close();
        tls_.reset();
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

// The deadline is a point in time, so going round again after a signal or a slice does not
// lengthen the wait. Stop is tested before the deadline and wins when both apply. The error is set
// only for Failed.
CTimeoutSocket::Wait CTimeoutSocket::waitFor(short events, SteadyClock::time_point deadline, int& error) const {
    for (;;) {
        if (stop_.stop_requested()) {
            return Wait::Stopped;
        }
        const auto now = SteadyClock::now();
        if (now >= deadline) {
            return Wait::TimedOut;
        }
        // Rounded up, since 0.4 ms left would otherwise become a poll of 0 ms, repeated in a busy
        // loop until the deadline.
        auto slice = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
        if (wakeFd_ < 0) {
            slice = std::min(slice, kStopSlice);
        }
        pollfd fds[2] = {{fd_, events, 0}, {wakeFd_, POLLIN, 0}};
        const nfds_t count = wakeFd_ >= 0 ? 2 : 1;
        // The cap keeps the value within an int. It is about 12 days; a longer wait simply takes
        // another round.
        const int r = ::poll(fds, count, static_cast<int>(std::min<std::int64_t>(slice.count(), 1 << 30)));
        if (r < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = errno;
            return Wait::Failed;
        }
        // Looked at before the socket, so a stop wins over data that came at the same moment.
        if (count == 2 && fds[1].revents != 0) {
            return Wait::Stopped;
        }
        // An error or hang-up condition is ready too: the call that follows reports it.
        if (fds[0].revents != 0) {
            return Wait::Ready;
        }
    }
}

Result<void> CTimeoutSocket::connect(const std::string& host, int port) {
    close();
    failedStage_ = ConnectStage::None;
    if (port < 1 || port > 65535) {
        failedStage_ = ConnectStage::Resolve;
        return Error{"Invalid port " + std::to_string(port), EINVAL};
    }
    if (stop_.stop_requested()) {
        // A stop counts as the Connect stage even before any address is known, so that Resolve is
        // not blamed for it.
        failedStage_ = ConnectStage::Connect;
        return cancelled();
    }

    const Result<std::vector<Endpoint>> list = resolve(host, port);
    if (!list) {
        failedStage_ = list.error().code == ECANCELED ? ConnectStage::Connect : ConnectStage::Resolve;
        return list.error();
    }

    // The time starts after the resolution and is shared by all addresses: with 20 s, a first
    // address that refuses after 3 s leaves 17 s for the others.
    const auto deadline = SteadyClock::now() + connectTimeout_;
    bool madeSocket = false;
    // Returned as it is when the list is empty; the stage is then Socket.
    Error last = errnoError(EADDRNOTAVAIL);
    for (const Endpoint& endpoint : *list) {
        const int fd = ::socket(endpoint.family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) {
            // Not final: a system without IPv6 refuses that family, and a later IPv4 address may
            // still work.
            last = errnoError(errno);
            continue;
        }
        madeSocket = true;
        // connectTo and waitFor work on the member, so it is set before the attempt and cleared by
        // close after a failure.
        fd_ = fd;
        Result<void> made = connectTo(&endpoint.address, endpoint.length, deadline);
        if (made) {
            return made;
        }
        last = made.error();
        close();
        if (last.code == ECANCELED || last.code == ETIMEDOUT) {
            break;  // the time is spent for every other address too
        }
    }
    failedStage_ = madeSocket ? ConnectStage::Connect : ConnectStage::Socket;
    return last;
}

Result<std::vector<Endpoint>> CTimeoutSocket::resolve(const std::string& host, int port) {
    // getaddrinfo cannot be interrupted and may wait out every name server of resolv.conf: it
    // runs on a thread of its own, and a stop request lets this socket go without it.
    auto lookup = std::make_shared<Lookup>();
    try {
        // The thread holds copies and the shared Lookup, never this object, because it may outlive
        // the socket.
        std::thread([lookup, resolver = resolver_, host, port] {
            Result<std::vector<Endpoint>> result =
                resolver ? resolver(host, port) : Result<std::vector<Endpoint>>(errnoError(EINVAL));
            // Taken only once the result is there. Held during the look-up, it would keep the
            // waiting side from returning on a stop, since the wait must take the mutex again.
            const std::lock_guard lock(lookup->mutex);
            lookup->result.emplace(std::move(result));
            lookup->finished = true;
            lookup->done.notify_all();
        }).detach();
    } catch (const std::system_error& e) {
        // The system could not start a thread.
        return Error{e.what(), e.code().value()};
    }
    std::unique_lock lock(lookup->mutex);
    // The wait returns the value of finished, so a result that is already there is used even if a
    // stop came too.
    if (!lookup->done.wait(lock, stop_, [&] { return lookup->finished; })) {
        return cancelled();
    }
    return std::move(*lookup->result);
}

Result<void> CTimeoutSocket::connectTo(const void* address, unsigned length, SteadyClock::time_point deadline) {
    if (::connect(fd_, static_cast<const sockaddr*>(address), length) == 0) {
        return {};
    }
    // An interrupted connect goes on in the background like one in progress, so both are waited
    // for rather than called again.
    if (errno != EINPROGRESS && errno != EINTR) {
        return errnoError(errno);
    }
    int error = 0;
    switch (waitFor(POLLOUT, deadline, error)) {
        case Wait::Ready:
            break;
        case Wait::TimedOut:
            return errnoError(ETIMEDOUT);
        case Wait::Stopped:
            return cancelled();
        case Wait::Failed:
            return errnoError(error);
    }
    int soError = 0;
    socklen_t size = sizeof soError;
    // Writable means only that the attempt is over. A refused connection is ready too, and its
    // ECONNREFUSED is found here.
    if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &soError, &size) != 0) {
        return errnoError(errno);
    }
    if (soError != 0) {
        return errnoError(soError);
    }
    return {};
}

Result<void> CTimeoutSocket::startTls(const std::string& serverName, TlsConnector& tls) {
    if (fd_ < 0) {
        return errnoError(ENOTCONN);
    }
    if (tls_) {
        return {};
    }
    // The handshake runs while tls_ is still null and uses the plain methods through the
    // transport, so a silent server leads to the same question as in any receive.
    Result<std::unique_ptr<TlsSession>> session = tls.handshake(transport_, serverName);
    if (!session) {
        close();
        return session.error();
    }
    tls_ = std::move(*session);
    return {};
}

std::string CTimeoutSocket::localAddressText() const {
    if (fd_ < 0) {
        return {};
    }
    // Large enough for either family; ss_family tells which one was filled in.
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return {};
    }
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
        if (::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text) == nullptr) {
            return {};
        }
    } else if (address.ss_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
        if (::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text) == nullptr) {
            return {};
        }
    } else {
        return {};
    }
    return text;
}

Result<std::size_t> CTimeoutSocket::send(std::string_view data) {
    if (tls_) {
        return tls_->send(data);
    }
    return sendPlain(data);
}

// The flags reach recv only on a plain connection; a TLS session takes none.
Result<std::size_t> CTimeoutSocket::receive(char* buffer, std::size_t size, int flags) {
    if (tls_) {
        return tls_->receive(buffer, size);
    }
    return receivePlain(buffer, size, flags);
}

// Never asks the user: running out of time is the answer false, not an error. True may also mean a
// hang-up, which the next receive then reports.
Result<bool> CTimeoutSocket::readablePlain(std::chrono::milliseconds wait) {
    if (fd_ < 0) {
        return errnoError(ENOTCONN);
    }
    int error = 0;
    switch (waitFor(POLLIN, SteadyClock::now() + wait, error)) {
        case Wait::Ready:
            return true;
        case Wait::TimedOut:
            return false;
        case Wait::Stopped:
            return cancelled();
        case Wait::Failed:
            break;
    }
    return errnoError(error);
}

// On an error part of data may already have gone out, and the count is not returned, so the caller
// cannot resume from it. Empty data gives 0 without a system call.
Result<std::size_t> CTimeoutSocket::sendPlain(std::string_view data) {
    if (fd_ < 0) {
        return errnoError(ENOTCONN);
    }
    std::size_t sent = 0;
    while (sent < data.size()) {
        // A socket with room never gets to waitFor, so a stop during a long send has to be seen
        // here.
        if (stop_.stop_requested()) {
            return cancelled();
        }
        // Without MSG_NOSIGNAL a connection closed by the peer would raise SIGPIPE, which by
        // default ends the process; this way it is an EPIPE error.
        const ssize_t n = ::send(fd_, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n >= 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            return errnoError(errno);
        }
        // A peer that reads nothing for the whole timeout has stopped taking data.
        int error = 0;
        // The timeout starts anew at each wait, so a slow peer that keeps taking data may need
        // longer than timeout_ in total.
        switch (waitFor(POLLOUT, SteadyClock::now() + timeout_, error)) {
            case Wait::Ready:
                break;
            case Wait::TimedOut:
                return errnoError(ETIMEDOUT);
            case Wait::Stopped:
                return cancelled();
            case Wait::Failed:
                return errnoError(error);
        }
    }
    return sent;
}

// With a timeout of 15 s, a silent server and two Retry answers, the third question comes after 45
// s of waiting, not counting the time the user takes to answer.
Result<std::size_t> CTimeoutSocket::receivePlain(char* buffer, std::size_t size, int flags) {
    if (fd_ < 0) {
        return errnoError(ENOTCONN);
    }
    for (;;) {
        // One timeout per question: after Retry the user has another whole timeout before it
        // comes back.
        const auto deadline = SteadyClock::now() + timeout_;
        for (;;) {
            int error = 0;
            const Wait wait = waitFor(POLLIN, deadline, error);
            if (wait == Wait::TimedOut) {
                break;
            }
            if (wait == Wait::Stopped) {
                return cancelled();
            }
            if (wait == Wait::Failed) {
                return errnoError(error);
            }
            const ssize_t n = ::recv(fd_, buffer, size, flags | MSG_DONTWAIT);
            if (n >= 0) {
                return static_cast<std::size_t>(n);
            }
            // Readiness does not promise data. These three errors go back to the wait with the
            // same deadline, so they do not put off the question.
            if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
                return errnoError(errno);
            }
        }
        // Stop is tested after the answer because it may have come while the question was open; a
        // Retry does not count then.
        if (!askRetry_ || !askRetry_() || stop_.stop_requested()) {
            return cancelled();
        }
    }
}

}  // namespace quibnet
