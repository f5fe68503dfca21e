// Fuzz target for what a mail server answers: the mail client (CSmtpMail) connects to a server of
// the target's own on 127.0.0.1 and sends two messages and QUIT, while the server sends the input
// as everything it says, then closes its side. Replies are read from the stream as a server
// would deliver them; what the client does with them is checked: the replies it keeps, the lines
// it logs, the results it gives, and what it sends in return; above all that the password never
// goes out before the connection is encrypted. The input's first byte is the client's settings:
// bits 0-1 the security (0 and 3 plain, 1 STARTTLS, 2 TLS from the first byte), bit 2 a log-in,
// bit 3 a TLS handshake that fails. The TLS here is a stand-in that leaves the bytes as they are
// and puts a mark into the stream where the encryption would start.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "FuzzSupport.h"
#include "base/StringTable.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeMonitorMessages.h"
#include "notify/SmtpMail.h"
#include "platform/Tls.h"

namespace {

using namespace quibnet;
using fuzz::check;

constexpr const char* kBody = "<HTML><P>192.0.2.20</P></HTML>";
constexpr const char* kUser = "joe";
constexpr const char* kPassword = "Fz-Mail-Secret-91c4";

// A listening socket on a free port of 127.0.0.1, for the whole run.
class Listener {
public:
    Listener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        check(fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                  ::listen(fd_, 4) == 0 && ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0,
              "cannot listen on 127.0.0.1");
        port_ = ntohs(address.sin_port);
    }
    ~Listener() { ::close(fd_); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    int fd() const { return fd_; }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// Where the stand-in's encryption starts in what the client sends. In the script, the same mark
// is where the server waits for the client's handshake before it goes on: what a server says
// after STARTTLS's 220 comes after the handshake, and what came before it is dropped.
constexpr std::string_view kTlsMark = "<TLS starts here>\r\n";
// How long the server waits for the handshake before it ends its side instead.
constexpr int kHandshakeWaitMs = 50;

// What the server received, and whether the client closed in order. A client that closes with
// replies it never read resets the connection instead, and the kernel then drops what it had
// received and not yet handed over: the transcript may end anywhere, even inside a line.
struct Conversation {
    std::string received;
    bool closedInOrder = false;
};

// One conversation of the server: the script written as fast as the client takes it (its second
// part once the client's handshake has come), its side closed after it, and everything the
// client sends kept until the client closes. A client that refuses to connect at all (a log-in
// without encryption) ends the wait through clientDone, an eventfd; a connection already made is
// always served first.
Conversation serve(int listenFd, int clientDone, std::string_view script) {
    std::array<pollfd, 2> waits{pollfd{listenFd, POLLIN, 0}, pollfd{clientDone, POLLIN, 0}};
    while (::poll(waits.data(), waits.size(), -1) < 0 || (waits[0].revents & POLLIN) == 0) {
        if ((waits[1].revents & POLLIN) != 0) {
            return {};
        }
    }
    const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    check(fd >= 0, "the client did not connect");
    const std::size_t split = script.find(kTlsMark);
    std::string_view now = script.substr(0, split);
    std::string_view later =
        split == std::string_view::npos ? std::string_view() : script.substr(split + kTlsMark.size());
    bool waitingForHandshake = split != std::string_view::npos;
    bool writing = true;
    Conversation conversation;
    std::string& received = conversation.received;
    std::array<char, 4096> chunk{};
    for (;;) {
        if (waitingForHandshake && now.empty() && received.find(kTlsMark) != std::string::npos) {
            waitingForHandshake = false;
            now = later;
        }
        if (writing && now.empty() && !waitingForHandshake) {
            ::shutdown(fd, SHUT_WR);
            writing = false;
        }
        const bool wantOut = writing && !now.empty();
        pollfd watch{fd, static_cast<short>(POLLIN | (wantOut ? POLLOUT : 0)), 0};
        const int ready = ::poll(&watch, 1, writing && now.empty() ? kHandshakeWaitMs : -1);
        if (ready == 0) {
            waitingForHandshake = false;  // no handshake came: the second part is never said
            continue;
        }
        if (ready < 0) {
            continue;
        }
        if (wantOut && (watch.revents & POLLOUT) != 0) {
            const ssize_t n = ::send(fd, now.data(), now.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                now.remove_prefix(static_cast<std::size_t>(n));
            } else if (errno != EAGAIN && errno != EINTR) {
                now = {};
                waitingForHandshake = false;
            }
        }
        if ((watch.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            const ssize_t n = ::recv(fd, chunk.data(), chunk.size(), MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                conversation.closedInOrder = n == 0;
                break;
            }
            if (n > 0) {
                received.append(chunk.data(), static_cast<std::size_t>(n));
                // Acknowledged at once: the client's small commands would otherwise wait for the
                // delayed acknowledgement (Nagle), some 40 ms each.
                const int on = 1;
                (void)::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
            }
        }
    }
    ::close(fd);
    return conversation;
}

// A TLS stand-in: the handshake writes the mark and succeeds (or fails, as the input says), the
// session passes the bytes through unchanged, so the server's script goes on being read.
class MarkingTls final : public TlsConnector {
public:
    explicit MarkingTls(bool fails) : fails_(fails) {}
    Result<std::unique_ptr<TlsSession>> handshake(TlsTransport& transport, const std::string&) override {
        if (fails_) {
            return Error{"the handshake failed (fuzz input)", EPROTO};
        }
        if (Result<std::size_t> sent = transport.send(kTlsMark); !sent) {
            return sent.error();
        }
        return std::unique_ptr<TlsSession>(std::make_unique<Session>(transport));
    }

private:
    class Session final : public TlsSession {
    public:
        explicit Session(TlsTransport& transport) : transport_(transport) {}
        Result<std::size_t> send(std::string_view data) override { return transport_.send(data); }
        Result<std::size_t> receive(char* buffer, std::size_t size) override {
            return transport_.receive(buffer, size);
        }
        void close() override {}

    private:
        TlsTransport& transport_;
    };
    bool fails_;
};

std::string withoutLineEnds(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c != '\r' && c != '\n') {
            out += c;
        }
    }
    return out;
}

void checkLastReply(const CSmtpMail& mail, const std::string& flatScript) {
    const std::string& reply = mail.lastReply;
    check(fuzz::utf8Chars(reply) <= kSmtpReplyChars, "a kept reply longer than its cap", reply);
    check(reply.find_first_of("\r\n") == std::string::npos, "a kept reply with a line end", reply);
    check(flatScript.find(reply) != std::string::npos, "a kept reply the server did not send", reply);
}

// What an EHLO reply offers, checked against the reply's own words.
void checkExtensions(std::string_view reply) {
    std::string upper(reply);
    for (char& c : upper) {
        c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    const SmtpExtensions offered = ParseEhloReply(reply);
    check(!offered.startTls || upper.find("STARTTLS") != std::string::npos, "STARTTLS offered by no line", reply);
    check(!offered.authPlain || upper.find("PLAIN") != std::string::npos, "AUTH PLAIN offered by no line", reply);
    check(!offered.authLogin || upper.find("LOGIN") != std::string::npos, "AUTH LOGIN offered by no line", reply);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Listener listener;
    fuzz::Input input(data, size);
    const std::uint8_t mode = input.byte();
    const int security = (mode & 3) == 3 ? kMailSecurityPlain : (mode & 3);
    const bool logsIn = (mode & 4) != 0;
    const std::string_view script = input.rest();
    // What the server says, as one stream: the handshake's mark is no part of it.
    std::string said(script);
    if (const std::size_t mark = said.find(kTlsMark); mark != std::string::npos) {
        said.erase(mark, kTlsMark.size());
    }
    const std::string flatScript = withoutLineEnds(said);
    checkExtensions(script);

    const int clientDone = ::eventfd(0, EFD_CLOEXEC);
    check(clientDone >= 0, "no eventfd");
    Conversation conversation;
    std::thread server([&] { conversation = serve(listener.fd(), clientDone, script); });

    test::FakeClock clock;
    test::FakeMonitorMessages messages(clock);
    MarkingTls tls((mode & 8) != 0);
    std::vector<int> results;
    int connected = 0;
    {
        CSmtpMail mail(MailContext{messages, clock, {}, {}, kLanguageEnglish, &tls});
        mail.server = "127.0.0.1:" + std::to_string(listener.port());
        mail.security = security;
        if (logsIn) {
            mail.user = kUser;
            mail.password = kPassword;
        }
        mail.body = kBody;
        mail.subject = "IP address changed (192.0.2.20)";
        mail.fromAddress = mail.replyToAddress = "quibnet@example.net";
        mail.fromName = mail.replyToName = "Quibnet";
        connected = mail.connect();
        checkLastReply(mail, flatScript);
        for (const char* to : {"joe@example.net", "ann@example.net"}) {
            mail.toName = mail.toAddress = to;
            results.push_back(mail.send());
            checkLastReply(mail, flatScript);
        }
        mail.disconnect();
        checkLastReply(mail, flatScript);
    }
    const std::uint64_t one = 1;
    check(::write(clientDone, &one, sizeof one) == sizeof one, "cannot end the server's wait");
    server.join();
    ::close(clientDone);
    const std::string& transcript = conversation.received;

    const int kResults[] = {CSmtpMail::kConnected,    CSmtpMail::kSocketRefused, CSmtpMail::kConnectFailed,
                            CSmtpMail::kHeloRejected, CSmtpMail::kTlsFailed,     CSmtpMail::kLoginFailed,
                            CSmtpMail::kLoginNeedsTls};
    check(std::find(std::begin(kResults), std::end(kResults), connected) != std::end(kResults),
          "an impossible connect result");
    for (const int result : results) {
        check(result >= CSmtpMail::kSent && result <= CSmtpMail::kStepEndOfData, "an impossible send result");
    }

    // The password, as itself or as either log-in sends it, only ever after the encryption's start.
    const std::size_t encrypted = transcript.find(kTlsMark);
    for (const std::string& secret :
         {std::string(kPassword), AuthPlainResponse(kUser, kPassword), EncodeBase64Lines(kPassword).at(0)}) {
        const std::size_t at = transcript.find(secret);
        check(at == std::string::npos || (encrypted != std::string::npos && at > encrypted),
              "the password went out before the encryption", transcript);
    }
    if (logsIn && security == kMailSecurityPlain) {
        check(connected == CSmtpMail::kLoginNeedsTls && transcript.empty(),
              "a log-in in clear was not refused before anything went out", transcript);
    }
    if (security != kMailSecurityPlain && connected == CSmtpMail::kConnected) {
        check(encrypted != std::string::npos, "mail sent without the encryption asked for", transcript);
    }

    // The event lines: a failed step's "Error : ", the reply (cut, on one line), then our command;
    // or the connection's failure with the reply's words. Never the password, unless the server
    // itself said it (a reply is shown as it came).
    const bool serverSaidPassword = said.find(kPassword) != std::string::npos;
    for (const auto& message : messages.messages()) {
        check(serverSaidPassword || message.text.find(kPassword) == std::string::npos, "the password in an event line",
              message.text);
        if (message.text.starts_with("Error : ")) {
            const std::string_view reply = std::string_view(message.text).substr(8, message.text.find('\n') - 8);
            check(fuzz::utf8Chars(reply) <= kSmtpReplyChars, "a logged reply longer than its cap", reply);
        } else {
            check(fuzz::utf8Chars(message.text) <= kSmtpReplyChars + 200, "a failure line of unbounded length",
                  message.text);
        }
    }
    // What the client sent: whole lines, a message's text only after some reply invited it (354).
    check(!conversation.closedInOrder || transcript.empty() || transcript.ends_with("\r\n"),
          "the client left a line unfinished", transcript);
    for (std::size_t at = transcript.find('\n'); at != std::string::npos; at = transcript.find('\n', at + 1)) {
        check(at > 0 && transcript[at - 1] == '\r', "the client sent a bare LF", transcript);
    }
    // QUIT ends the conversation: nothing is sent after it.
    const std::size_t quit = transcript.find("QUIT\r\n");
    check(quit == std::string::npos || quit + 6 == transcript.size(), "the client sent more after QUIT",
          std::string_view(transcript).substr(quit == std::string::npos ? 0 : quit));
    if (script.find("354") == std::string_view::npos) {
        check(transcript.find("Subject:") == std::string::npos, "a message's text without an invitation", transcript);
    }
    return 0;
}
