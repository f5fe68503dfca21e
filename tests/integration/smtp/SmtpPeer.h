#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "common/PythonPeer.h"
#include "fakes/TestSupport.h"
#include "notify/SmtpMail.h"

namespace quibnet::test {

// How the client names itself on loopback: the machine's full host name, else the address literal.
inline std::string clientName() {
    char name[256] = {};
    (void)::gethostname(name, sizeof name - 1);
    return ClientDomain(name, "127.0.0.1");
}
inline std::string helo() {
    return "HELO " + clientName();
}
inline std::string ehlo() {
    return "EHLO " + clientName();
}

// One mailbox header of a delivered message, as Python's email package reads it.
struct MailAddress {
    std::string name;
    std::string address;
};

// One leaf part of a delivered message.
struct MailPart {
    std::string contentType;
    std::string charset;
    std::string transferEncoding;
    std::vector<std::string> encodedLines;  // the part's body lines as they came (base64)
    std::string text;                       // the body decoded, as UTF-8
};

// A message stored by the server, parsed by mail_fields.py.
struct DeliveredMail {
    std::vector<std::pair<std::string, std::string>> headers;  // in order, as parsed
    std::string subject;
    MailAddress from, to, replyTo;
    std::string mailFrom;  // the envelope: MAIL FROM and the accepted RCPT TO addresses
    std::string rcptTo;
    std::string contentType;
    std::string boundary;
    std::vector<std::string> defects;  // what the parser found wrong with the message
    std::vector<MailPart> parts;

    std::vector<std::string> headerNames() const;
};

// What the server received: the stored messages in arrival order and every command line.
struct SmtpTranscript {
    std::vector<DeliveredMail> messages;
    std::vector<std::string> commands;
};

// The server of tls_smtp_peer.py: aiosmtpd's controller with TLS and a log-in.
enum class TlsMode { Plain, StartTls, Tls };  // Tls: from the first byte
struct TlsSmtpOptions {
    TlsMode mode = TlsMode::StartTls;
    std::filesystem::path certificate, key;
    std::string user;  // empty: no AUTH
    std::string password;
    std::vector<std::string> excludeAuth;  // mechanisms not offered ("PLAIN", "LOGIN")
    bool refuseData = false;               // 554 after the data
};

// aiosmtpd on a free port of 127.0.0.1 (a PythonPeer), storing messages in a Maildir and
// answering 550 to the refused recipients (smtp_handlers.py), or with TLS and a log-in.
class SmtpPeer {
public:
    explicit SmtpPeer(std::vector<std::string> refusedRecipients = {});
    explicit SmtpPeer(const TlsSmtpOptions& options);
    ~SmtpPeer();
    SmtpPeer(const SmtpPeer&) = delete;
    SmtpPeer& operator=(const SmtpPeer&) = delete;

    bool listening() const { return port() != 0; }
    std::uint16_t port() const { return server_->port(); }
    std::string server() const;  // "127.0.0.1:PORT", as EMAIL SERVER takes it
    SmtpTranscript transcript() const;
    std::string errors() const;  // the server's log
    std::filesystem::path folder() const { return dir_.path(); }

private:
    TempDir dir_;
    std::optional<PythonPeer> server_;  // after dir_: it ends before its files go
};

}  // namespace quibnet::test
