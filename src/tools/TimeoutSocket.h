#pragma once

#include <sys/socket.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/StringTable.h"
#include "platform/MainThread.h"
#include "platform/Result.h"
#include "platform/Tls.h"

namespace quibnet {

// What a client asks the user when its server has said nothing for the whole reply timeout:
// str::kNoAnswerCaption and str::kNoAnswerQuestion, French in both languages. These two names
// are kept for the callers that show the question without a language.
inline const std::string kNoAnswerCaption = tr(str::kNoAnswerCaption, kLanguageFrench);
inline const std::string kNoAnswerQuestion = tr(str::kNoAnswerQuestion, kLanguageFrench);

// Both clients (mail and whois) wait 15 s for a reply before they ask.
inline constexpr std::chrono::milliseconds kReplyTimeout{15000};
// A connection that is neither made nor refused within this time has failed.
inline constexpr std::chrono::milliseconds kConnectTimeout{20000};

// The answer to the question: true for Retry (keep waiting), false for Cancel (the receive fails).
// Runs on the thread of the receive; an empty function answers Cancel (the daemon has nobody to ask).
using AskRetry = std::function<bool()>;

// An AskRetry for a worker whose question is answered on the engine thread: `ask` runs there
// through the blocking send (the GUI shows its Retry/Cancel box, its event loop running on), the
// worker waits for the answer. Cancel when `ask` is empty, when the engine's loop has ended, or when
// the worker is told to stop before the question was shown.
AskRetry askOnEngineThread(MainThread& mainThread, std::function<bool()> ask, std::stop_token stop);

// A server setting of the form "host" or "host:port" ("[v6address]" or "[v6address]:port" for an
// IPv6 literal; a bare IPv6 literal, with several colons, is all host). No port, or an empty one,
// gives defaultPort; a port that is not a number from 1 to 65535 gives 0, which no connect accepts.
struct HostPort {
    std::string host;
    int port = 0;
};
HostPort splitHostPort(std::string_view text, int defaultPort);

// One address a host name resolved to.
struct Endpoint {
    sockaddr_storage address{};
    socklen_t length = 0;
    int family = AF_UNSPEC;
};
// Name resolution: the addresses of host for a TCP connection to port, in the order to try them.
using Resolver = std::function<Result<std::vector<Endpoint>>(const std::string& host, int port)>;
// The system's resolver (getaddrinfo, IPv4 and IPv6). It blocks, and nothing can cut it short.
Result<std::vector<Endpoint>> resolveTcpEndpoints(const std::string& host, int port);

// A TCP client socket whose receive asks, every time the reply timeout goes by without data,
// whether to keep waiting. Connect, send and receive block the calling thread only; every wait is
// a poll that a stop request ends at once (the call then fails with ECANCELED). The name
// resolution runs on a thread of its own that a stop request lets go of, so a slow resolver never
// holds up a worker that is told to stop.
//
// After startTls, send and receive go through a TLS session over the same connection; the reply
// timeout, its question and the stop request hold inside the TLS records as well.
//
// One object per conversation, used by one thread at a time.
class CTimeoutSocket {
public:
    // Which step of connect() failed.
    enum class ConnectStage { None, Resolve, Socket, Connect };

    CTimeoutSocket(std::chrono::milliseconds timeout, AskRetry askRetry, std::stop_token stop = {},
                   std::chrono::milliseconds connectTimeout = kConnectTimeout);
    ~CTimeoutSocket();
    CTimeoutSocket(const CTimeoutSocket&) = delete;
    CTimeoutSocket& operator=(const CTimeoutSocket&) = delete;

    // Resolves host and connects to the first of its addresses that accepts, within the connect
    // timeout. A socket already open is closed first.
    Result<void> connect(const std::string& host, int port);
    // Sends all of data; the byte count on success.
    Result<std::size_t> send(std::string_view data);
    // Waits for data and reads what has come, at most size bytes: the byte count, 0 when the peer
    // has closed the connection, an error when the receive failed or the user cancelled the wait
    // (ECANCELED, as for a stop request).
    Result<std::size_t> receive(char* buffer, std::size_t size, int flags = 0);
    void close();

    // Starts TLS on the open connection (the handshake, the server's certificate checked for
    // serverName). A refusal is an Error with the TLS library's text; the connection is closed
    // then, so nothing more goes out in clear.
    Result<void> startTls(const std::string& serverName, TlsConnector& tls = systemTls());
    bool tlsActive() const { return tls_ != nullptr; }

    // The numeric local address of the connection ("192.0.2.1", "2001:db8::1"); empty when closed.
    std::string localAddressText() const;
    // Replaces the system's resolver (tests give a scripted one).
    void setResolver(Resolver resolver) { resolver_ = std::move(resolver); }

    bool isOpen() const { return fd_ >= 0; }
    ConnectStage failedStage() const { return failedStage_; }
    std::chrono::milliseconds timeout() const { return timeout_; }

private:
    enum class Wait { Ready, TimedOut, Stopped, Failed };
    // Polls the socket for events until the deadline, a stop request or an error.
    Wait waitFor(short events, std::chrono::steady_clock::time_point deadline, int& error) const;
    Result<void> connectTo(const void* address, unsigned length, std::chrono::steady_clock::time_point deadline);
    Result<std::vector<Endpoint>> resolve(const std::string& host, int port);
    Result<std::size_t> sendPlain(std::string_view data);
    Result<std::size_t> receivePlain(char* buffer, std::size_t size, int flags);
    Result<bool> readablePlain(std::chrono::milliseconds wait);

    // The connection as the TLS session's transport.
    class Transport final : public TlsTransport {
    public:
        explicit Transport(CTimeoutSocket& socket) : socket_(socket) {}
        Result<std::size_t> send(std::string_view data) override { return socket_.sendPlain(data); }
        Result<std::size_t> receive(char* buffer, std::size_t size) override {
            return socket_.receivePlain(buffer, size, 0);
        }
        Result<bool> readable(std::chrono::milliseconds wait) override { return socket_.readablePlain(wait); }

    private:
        CTimeoutSocket& socket_;
    };

    std::chrono::milliseconds timeout_;
    std::chrono::milliseconds connectTimeout_;
    AskRetry askRetry_;
    std::stop_token stop_;
    int fd_ = -1;
    int wakeFd_ = -1;  // an eventfd that a stop request makes readable; -1: stop is looked at in slices
    ConnectStage failedStage_ = ConnectStage::None;
    Resolver resolver_ = resolveTcpEndpoints;
    Transport transport_{*this};
    std::unique_ptr<TlsSession> tls_;
    std::optional<std::stop_callback<std::function<void()>>> onStop_;  // last: goes first
};

}  // namespace quibnet
