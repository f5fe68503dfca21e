#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/MonitorMessages.h"
#include "platform/Clock.h"
#include "tools/TimeoutSocket.h"

namespace quibnet {

// Mail goes straight to the configured server on port 25 (EMAIL/SERVER may say "host:port"),
// without authentication or encryption, as one HTML part in base64.
inline constexpr int kSmtpDefaultPort = 25;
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
    std::string toList;  // recipients separated by commas
    // Whether a mail can be sent at all: server, sender and recipient list given.
    bool complete() const { return !server.empty() && !fromAddress.empty() && !toList.empty(); }
};

// What the mail client needs from its sender's thread. Everything here outlives the client.
struct MailContext {
    MonitorMessages& messages;  // the "Error : " lines
    const Clock& clock;         // the MIME boundary
    AskRetry askRetry;          // a server silent for 15 s: Retry or Cancel (empty: Cancel)
    std::stop_token stop;       // ends every wait of the conversation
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

    // Connects to server, reads the greeting, says helo and fixes the boundary of the connection.
    // Callers need not look at the result: after a failure every send() stops at step 1.
    int connect();
    // Sends one message to toAddress. On a failed step: the "Error : " line (last reply, last
    // command) and that step's number; nothing more of this message is sent. A refused recipient
    // or data command is followed by RSET, so the next message's "mail from" opens a fresh
    // transaction instead of meeting 503. The server's reply to the end of data is read, not judged.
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

    MailContext context_;
    std::unique_ptr<CTimeoutSocket> socket_;
    std::string pending_;
};

// Delivery of one mail to every address of a recipient list.
struct RecipientResult {
    std::string address;
    int result = 0;  // CSmtpMail::send(): 0 = sent
};

// Called with each recipient's result as soon as its message is done, before the next one is tried.
using RecipientDone = std::function<void(const RecipientResult&)>;

// SendAlertMail: one connection to the server, one message per non-empty entry of the list, in
// order, then QUIT. Nothing happens (no connection, no line) when the settings are incomplete or
// the list has no entry. Returns the result of every entry it tried. A stop request ends the
// sending before the next recipient.
std::vector<RecipientResult> SendAlertMail(const MailContext& context, const MailSettings& settings,
                                           std::string_view subject, std::string_view htmlBody,
                                           const RecipientDone& onEach = {});

}  // namespace quibnet
