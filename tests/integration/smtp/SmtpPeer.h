#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

#include "fakes/TestSupport.h"

namespace quibnet::test {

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

// aiosmtpd on a free port of 127.0.0.1, storing messages in a Maildir and answering 550 to the
// refused recipients (smtp_handlers.py), run by /usr/bin/python3 and ended by its pid when the
// object goes, also when the test fails half-way.
class SmtpPeer {
public:
    explicit SmtpPeer(std::vector<std::string> refusedRecipients = {});
    ~SmtpPeer();
    SmtpPeer(const SmtpPeer&) = delete;
    SmtpPeer& operator=(const SmtpPeer&) = delete;

    bool listening() const { return port_ != 0; }
    std::uint16_t port() const { return port_; }
    std::string server() const;  // "127.0.0.1:PORT", as EMAIL SERVER takes it
    SmtpTranscript transcript() const;
    std::string errors() const;  // the server's log

private:
    TempDir dir_;
    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
};

// A port of 127.0.0.1 on which nothing listens: bound, then closed again.
std::uint16_t unusedPort();

}  // namespace quibnet::test
