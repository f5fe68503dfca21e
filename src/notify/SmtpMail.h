#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/MonitorMessages.h"
#include "base/StringTable.h"
#include "platform/Clock.h"
#include "platform/Tls.h"
#include "tools/TimeoutSocket.h"

namespace quibnet {

// Mail goes straight to the configured server (EMAIL/SERVER may say "host:port"), as one HTML
// part in base64: in clear on port 25, or encrypted (STARTTLS on 587, TLS from the first byte on
// 465) with an optional log-in. A password never goes over a connection that is not encrypted.
inline constexpr int kSmtpDefaultPort = 25;
inline constexpr int kSmtpSubmissionPort = 587;
inline constexpr int kSmtpTlsPort = 465;
// EMAIL/SECURITY.
inline constexpr int kMailSecurityPlain = 0;
inline constexpr int kMailSecurityStartTls = 1;
inline constexpr int kMailSecurityTls = 2;
// The port of a SERVER setting without one: 25, 587 or 465 by security (an unknown value: 25).
int defaultSmtpPort(int security);
inline constexpr int kSmtpPriority = 0;  // X-Priority of every mail
// What one reply may hold in lastReply, and what a reply may take from the connection before it
// counts as read whole (a server that never ends its reply line cannot make us read for ever).
inline constexpr std::size_t kSmtpReplyChars = 259;
inline constexpr std::size_t kSmtpReplyLimitBytes = 8192;
// One base64 body line: 15 blocks of 3 bytes.
inline constexpr std::size_t kBase64LineChars = 60;

// The EMAIL settings, as the engine loaded them.
struct MailSettings {
    std::string server;       // "host" or "host:port"
    std::string fromAddress;  // envelope sender, From and Reply-To
    std::string fromName;
    std::string toList;                 // recipients separated by commas
    int security = kMailSecurityPlain;  // EMAIL/SECURITY
    std::string user{};                 // EMAIL/USER: empty, no log-in
    std::string password{};             // EMAIL/PWD
    // Whether a mail can be sent at all: server, sender and recipient list given.
    bool complete() const { return !server.empty() && !fromAddress.empty() && !toList.empty(); }
};

// What the mail client needs from its sender's thread. Everything here outlives the client.
struct MailContext {
    MonitorMessages& messages;    // the "Error : " lines
    const Clock& clock;           // the MIME boundary
    AskRetry askRetry;            // a server silent for 15 s: Retry or Cancel (empty: Cancel)
    std::stop_token stop;         // ends every wait of the conversation
    int language = 1;             // of the connection's failure lines
    TlsConnector* tls = nullptr;  // nullptr: the system's TLS library
};

// The pieces of text between separators, in order, empty ones included, nothing trimmed:
// "a,b" gives a and b; "a,,b" gives a, "" and b; "" gives one empty piece; ",x" gives "" and x.
std::vector<std::string> SplitList(std::string_view text, std::string_view separator);

// RFC 2045 base64 of data in lines of 60 characters (the last one shorter, none when data is
// empty); a final block of one byte ends in "==", of two bytes in "=".
std::vector<std::string> EncodeBase64Lines(std::string_view data);

// A value placed in a header line or an SMTP command: CR, LF and NUL removed, so a setting or
// another program's text can neither end the line early nor start a header or command of its own.
std::string SanitizeHeaderValue(std::string_view value);

// RFC 2047: a header text that is printable ASCII as it is; otherwise UTF-8 encoded-words
// ("=?UTF-8?B?...?="), each at most 75 characters and never cutting a character in two, folded
// onto lines of their own (CR LF and a blank). Line ends and NUL are dropped first.
std::string EncodeHeaderText(std::string_view text);
// A From, Reply-To or To value: the bare address for an empty name; "name" <address> with the
// name as a quoted string, or as encoded-words when it is not ASCII.
std::string FormatMailbox(std::string_view name, std::string_view address);
// RFC 5322 date of a local time with its offset: "Tue, 05 Mar 2002 21:07:09 +0100".
std::string FormatMailDate(const CalendarTime& t);
// How the client names itself in HELO and EHLO, and the right side of its Message-IDs: the
// machine's host name when it is a full domain name (with a dot), otherwise the address literal
// of the connection's local address ("[192.0.2.1]", "[IPv6:2001:db8::1]"). Empty when neither is
// known.
std::string ClientDomain(std::string_view hostName, std::string_view localAddress);

// What an EHLO reply offers of what the client can use.
struct SmtpExtensions {
    bool startTls = false;
    bool authPlain = false;
    bool authLogin = false;
};
SmtpExtensions ParseEhloReply(std::string_view reply);
// The initial response of AUTH PLAIN (RFC 4616): base64 of NUL user NUL password.
std::string AuthPlainResponse(std::string_view user, std::string_view password);

// The SMTP client: one connection, one message per recipient on it. For one thread at a time;
// it blocks, reports failures as event lines and result codes, and throws nothing.
class CSmtpMail {
public:
    // Results of connect(). (There is no 2, "no memory for the socket": a failed allocation ends the
    // program here.)
    static constexpr int kConnected = 0;
    static constexpr int kSocketRefused = 3;  // the system gave no socket
    static constexpr int kConnectFailed = 4;  // the name did not resolve or nobody accepted
    static constexpr int kHeloRejected = 5;   // the greeting command was not answered with 250
    static constexpr int kTlsFailed = 6;      // STARTTLS refused, or the TLS handshake failed
    static constexpr int kLoginFailed = 7;    // no usable AUTH mechanism, or the log-in refused
    static constexpr int kLoginNeedsTls = 8;  // a user is set but the connection would be in clear
    // Results of send(): 0, or the number of the step that failed.
    static constexpr int kSent = 0;
    static constexpr int kStepMailFrom = 1;
    static constexpr int kStepRcptTo = 2;
    static constexpr int kStepData = 3;
    static constexpr int kStepPriority = 4;
    static constexpr int kStepFrom = 5;
    static constexpr int kStepReplyTo = 6;
    static constexpr int kStepReplyToEnd = 7;
    static constexpr int kStepTo = 8;
    static constexpr int kStepSubject = 9;
    static constexpr int kStepEndOfData = 10;

    explicit CSmtpMail(MailContext context);
    virtual ~CSmtpMail();
    CSmtpMail(const CSmtpMail&) = delete;
    CSmtpMail& operator=(const CSmtpMail&) = delete;

    // Connects to server, reads the greeting, greets (HELO in clear without a log-in, EHLO
    // otherwise), starts TLS and logs in as security and user say, and fixes the boundary of the
    // connection. A TLS or log-in failure writes one event line saying why and closes the
    // connection. Callers need not look at the result: after a failure every send() stops at step 1.
    int connect();
    // Sends one message to toAddress. On a failed step: the "Error : " line (last reply, last
    // command) and that step's number; nothing more of this message is sent. A refused recipient
    // or data command is followed by RSET, so the next message's MAIL FROM opens a fresh
    // transaction instead of meeting 503. A reply to the end of data that is not 2xx (a spam or
    // size filter's 554) fails the message at step 10 with the server's text.
    int send();
    // QUIT, then the socket is closed and released.
    void disconnect();

    // Sends text whole and stores it, CR and LF removed, as lastCommand. Then, with readReply,
    // reads one whole reply (every line of a multi-line reply) and stores it, CR and LF removed
    // and cut to kSmtpReplyChars, as lastReply; a failed receive leaves lastReply as it was and
    // counts as an empty reply. True when the text went out and, when expectedCode is given, the
    // reply starts with it.
    bool SendCommand(std::string_view text, bool readReply, std::string_view expectedCode);

    // The message and its envelope, set by the sender before send().
    std::string body;
    std::string subject;
    int port = kSmtpDefaultPort;  // used when server names no port
    int security = kMailSecurityPlain;
    std::string user;  // empty: no log-in
    std::string password;
    int priority = kSmtpPriority;
    std::string replyToAddress, replyToName;
    std::string lastCommand;
    std::string lastReply;
    std::string fromName, fromAddress;
    std::string server;
    std::string boundary;  // fixed by connect(), shared by the messages of the connection
    std::string toName, toAddress;

private:
    // One whole reply; bytes the server sent after it wait in pending_ for the next one.
    Result<std::string> readReply();
    bool step(int number, std::string_view text, bool readReply, std::string_view expectedCode, int& failed);
    // SendCommand for a text that holds a secret: lastCommand shows `shown` instead.
    bool sendSecret(std::string_view text, std::string_view shown, std::string_view expectedCode);
    bool greet(std::string_view verb);
    int logIn();
    // The connection's failure: one event line (the text of `line` with detail), closed.
    int failConnection(int result, StringId line, std::string_view detail);

    MailContext context_;
    std::unique_ptr<CTimeoutSocket> socket_;
    std::string pending_;
    std::string wholeReply_;    // the last reply with all its lines, for EHLO's extensions
    std::string clientDomain_;  // of HELO, EHLO and the Message-IDs
    std::string tlsName_;       // the host the certificate must name
};

// Delivery of one mail to every address of a recipient list.
struct RecipientResult {
    std::string address;
    int result = 0;  // CSmtpMail::send(): 0 = sent
};

// Called with each recipient's result as soon as its message is done, before the next one is tried.
using RecipientDone = std::function<void(const RecipientResult&)>;

// SendAlertMail: one connection to the server (with the settings' security and log-in), one
// message per non-empty entry of the list, in order, then QUIT. Nothing happens (no connection, no line) when the
// settings are incomplete or the list has no entry. Returns the result of every entry it tried. A stop request ends the
// sending before the next recipient.
std::vector<RecipientResult> SendAlertMail(const MailContext& context, const MailSettings& settings,
                                           std::string_view subject, std::string_view htmlBody,
                                           const RecipientDone& onEach = {});

}  // namespace quibnet
