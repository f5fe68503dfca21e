#include "notify/SmtpMail.h"

#include <sys/random.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <utility>

#include "base/FormatText.h"

namespace quibnet {
namespace {

// The dialogue, in the order a message is sent.
constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kHelo = "HELO ";
constexpr std::string_view kEhlo = "EHLO ";
constexpr std::string_view kStartTls = "STARTTLS\r\n";
constexpr std::string_view kAuthPlain = "AUTH PLAIN ";
constexpr std::string_view kAuthLogin = "AUTH LOGIN\r\n";
// RFC 5321's envelope: the address between angle brackets right after the colon.
constexpr std::string_view kMailFrom = "MAIL FROM:<";
constexpr std::string_view kRcptTo = "RCPT TO:<";
constexpr std::string_view kPathEnd = ">\r\n";
constexpr std::string_view kData = "DATA\r\n";
constexpr std::string_view kDateHeader = "Date: ";
constexpr std::string_view kMessageIdHeader = "Message-ID: ";
constexpr std::string_view kPriorityHeader = "X-Priority: ";
constexpr std::string_view kFromHeader = "From: ";
constexpr std::string_view kReplyToHeader = "Reply-To: ";
constexpr std::string_view kToHeader = "To: ";
constexpr std::string_view kMimeVersion = "MIME-Version: 1.0\r\n";
constexpr std::string_view kMultipartHead = "Content-type: multipart/mixed;\r\n\tboundary=\"";
constexpr std::string_view kSubjectHeader = "Subject: ";
constexpr std::string_view kPartHead = "Content-Type: text/html;\r\n\tcharset=\"utf-8\"\r\n";
constexpr std::string_view kPartEncoding = "Content-Transfer-Encoding: base64\r\n\r\n";
constexpr std::string_view kEndOfData = "\r\n.\r\n";
constexpr std::string_view kQuit = "QUIT\r\n";
constexpr std::string_view kReset = "RSET\r\n";
constexpr std::string_view kBoundaryPrefix = "----=_NextPart_";
constexpr std::string_view kCodeOk = "250";
constexpr std::string_view kCodeStartData = "354";
constexpr std::string_view kCodeReady = "220";
constexpr std::string_view kCodeAuthOk = "235";
constexpr std::string_view kCodeAuthMore = "334";
constexpr std::string_view kCodeSuccess = "2";  // any 2xx
// The event line of a failed step: the server's last reply, then the command it answered
// (the event list joins the two lines).
constexpr std::string_view kErrorLinePrefix = "Error : ";
constexpr std::string_view kErrorLineSeparator = "\n";

constexpr std::size_t kReceiveChunkBytes = 512;
// What lastCommand, and so an event line, shows of a log-in's secrets.
constexpr std::string_view kMaskedCredential = "********";

// RFC 2045, with the pad character at index 64.
constexpr std::string_view kBase64Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
constexpr std::size_t kPadIndex = 64;

std::string withoutCrLf(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c != '\r' && c != '\n') {
            out += c;
        }
    }
    return out;
}

// RFC 2047 allows 75 characters per encoded-word: "=?UTF-8?B?" and "?=" take 12 of them, which
// leaves 63 base64 characters, 45 bytes of text.
constexpr std::string_view kEncodedWordStart = "=?UTF-8?B?";
constexpr std::string_view kEncodedWordEnd = "?=";
constexpr std::size_t kEncodedWordBytes = 45;
constexpr std::string_view kHeaderFold = "\r\n ";

constexpr std::array<const char*, 7> kWeekdays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool isPrintableAscii(std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7E) {
            return false;
        }
    }
    return true;
}

bool isUtf8Continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

std::string base64(std::string_view data) {
    std::string out;
    for (const std::string& line : EncodeBase64Lines(data)) {
        out += line;
    }
    return out;
}

// A letter, digit or hyphen: what a domain label is made of.
bool isLabelChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

bool isFullDomainName(std::string_view name) {
    if (name.empty() || name.size() > 253 || name.find('.') == std::string_view::npos) {
        return false;
    }
    std::size_t labelStart = 0;
    for (std::size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || name[i] == '.') {
            const std::size_t length = i - labelStart;
            if (length == 0 || length > 63 || name[labelStart] == '-' || name[i - 1] == '-') {
                return false;
            }
            labelStart = i + 1;
        } else if (!isLabelChar(name[i])) {
            return false;
        }
    }
    return true;
}

std::string machineHostName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) {
        return {};
    }
    return name;
}

// The left side of a Message-ID: the time, the connection's tick, a counter of this process and
// 64 random bits, so two messages never share one.
std::string uniquePart(const Clock& clock) {
    static std::atomic<unsigned> counter{0};
    std::uint64_t random = 0;
    if (::getrandom(&random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
        random = static_cast<std::uint64_t>(clock.monotonicMs()) * 0x9E3779B97F4A7C15ULL;
    }
    char text[96];
    std::snprintf(text, sizeof text, "%lld.%lld.%u.%016llx", static_cast<long long>(clock.nowSeconds()),
                  static_cast<long long>(clock.monotonicMs()), counter.fetch_add(1) + 1,
                  static_cast<unsigned long long>(random));
    return text;
}

// The end of the first complete final line of a reply ("250 ok", "250" alone, not "250-..."),
// counted past its LF; npos while the reply goes on.
std::size_t endOfReply(std::string_view bytes) {
    std::size_t start = 0;
    for (;;) {
        const std::size_t lf = bytes.find('\n', start);
        if (lf == std::string_view::npos) {
            return std::string_view::npos;
        }
        std::string_view line = bytes.substr(start, lf - start);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (line.size() < 4 || line[3] != '-') {
            return lf + 1;
        }
        start = lf + 1;
    }
}

}  // namespace

std::vector<std::string> SplitList(std::string_view text, std::string_view separator) {
    std::vector<std::string> pieces;
    if (separator.empty()) {
        pieces.emplace_back(text);
        return pieces;
    }
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(separator, start);
        if (at == std::string_view::npos) {
            pieces.emplace_back(text.substr(start));
            return pieces;
        }
        pieces.emplace_back(text.substr(start, at - start));
        start = at + separator.size();
    }
}

std::vector<std::string> EncodeBase64Lines(std::string_view data) {
    std::vector<std::string> lines;
    std::string line;
    line.reserve(kBase64LineChars);
    const auto byteAt = [&](std::size_t i) { return static_cast<std::uint8_t>(data[i]); };
    for (std::size_t i = 0; i < data.size(); i += 3) {
        const std::size_t left = data.size() - i;
        const std::uint32_t block = (std::uint32_t{byteAt(i)} << 16) |
                                    (left > 1 ? std::uint32_t{byteAt(i + 1)} << 8 : 0) |
                                    (left > 2 ? std::uint32_t{byteAt(i + 2)} : 0);
        line += kBase64Alphabet[(block >> 18) & 0x3F];
        line += kBase64Alphabet[(block >> 12) & 0x3F];
        line += kBase64Alphabet[left > 1 ? (block >> 6) & 0x3F : kPadIndex];
        line += kBase64Alphabet[left > 2 ? block & 0x3F : kPadIndex];
        if (line.size() == kBase64LineChars) {
            lines.push_back(std::move(line));
            line.clear();
        }
    }
    if (!line.empty()) {
        lines.push_back(std::move(line));
    }
    return lines;
}

std::string SanitizeHeaderValue(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (const char c : value) {
        if (c != '\r' && c != '\n' && c != '\0') {
            out += c;
        }
    }
    return out;
}

int defaultSmtpPort(int security) {
    switch (security) {
        case kMailSecurityStartTls:
            return kSmtpSubmissionPort;
        case kMailSecurityTls:
            return kSmtpTlsPort;
        default:
            return kSmtpDefaultPort;
    }
}

std::string EncodeHeaderText(std::string_view text) {
    const std::string clean = SanitizeHeaderValue(text);
    if (isPrintableAscii(clean)) {
        return clean;
    }
    std::string out;
    std::string_view rest = clean;
    while (!rest.empty()) {
        std::size_t n = std::min(rest.size(), kEncodedWordBytes);
        while (n < rest.size() && n > 0 && isUtf8Continuation(rest[n])) {
            --n;  // the whole character goes into the next word
        }
        if (n == 0) {
            n = std::min(rest.size(), kEncodedWordBytes);
        }
        if (!out.empty()) {
            out += kHeaderFold;
        }
        out.append(kEncodedWordStart).append(base64(rest.substr(0, n))).append(kEncodedWordEnd);
        rest.remove_prefix(n);
    }
    return out;
}

std::string FormatMailbox(std::string_view name, std::string_view address) {
    const std::string cleanAddress = SanitizeHeaderValue(address);
    const std::string cleanName = SanitizeHeaderValue(name);
    if (cleanName.empty()) {
        return cleanAddress;
    }
    std::string out;
    if (isPrintableAscii(cleanName)) {
        out += '"';
        for (const char c : cleanName) {
            if (c == '"' || c == '\\') {
                out += '\\';
            }
            out += c;
        }
        out += '"';
    } else {
        out = EncodeHeaderText(cleanName);
    }
    out.append(" <").append(cleanAddress).append(">");
    return out;
}

std::string FormatMailDate(const CalendarTime& t) {
    const int offset = t.utcOffsetMinutes;
    const int magnitude = offset < 0 ? -offset : offset;
    return formatText("%s, %02d %s %04d %02d:%02d:%02d %c%02d%02d", kWeekdays[static_cast<std::size_t>(t.weekday % 7)],
                      t.day, kMonths[static_cast<std::size_t>((t.month + 11) % 12)], t.year, t.hour, t.minute, t.second,
                      offset < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
}

std::string ClientDomain(std::string_view hostName, std::string_view localAddress) {
    if (isFullDomainName(hostName)) {
        return std::string(hostName);
    }
    if (localAddress.empty()) {
        return {};
    }
    if (localAddress.find(':') != std::string_view::npos) {
        return "[IPv6:" + std::string(localAddress) + "]";
    }
    return "[" + std::string(localAddress) + "]";
}

SmtpExtensions ParseEhloReply(std::string_view reply) {
    SmtpExtensions out;
    const auto upper = [](std::string_view text) {
        std::string u(text);
        for (char& c : u) {
            if (c >= 'a' && c <= 'z') {
                c = static_cast<char>(c - 'a' + 'A');
            }
        }
        return u;
    };
    bool first = true;
    while (!reply.empty()) {
        const std::size_t lf = reply.find('\n');
        std::string_view line = reply.substr(0, lf);
        reply = lf == std::string_view::npos ? std::string_view() : reply.substr(lf + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (line.size() < 4 || line.substr(0, 3) != kCodeOk) {
            continue;
        }
        const bool greeting = first;
        first = false;
        if (greeting) {
            continue;  // the first line names the server
        }
        const std::string keyword = upper(line.substr(4));
        if (keyword == "STARTTLS") {
            out.startTls = true;
        }
        // "AUTH PLAIN LOGIN", and the old form "AUTH=PLAIN LOGIN" some servers still send.
        if (keyword.starts_with("AUTH ") || keyword.starts_with("AUTH=")) {
            std::string_view mechanisms = std::string_view(keyword).substr(5);
            while (!mechanisms.empty()) {
                const std::size_t blank = mechanisms.find(' ');
                const std::string_view one = mechanisms.substr(0, blank);
                out.authPlain = out.authPlain || one == "PLAIN";
                out.authLogin = out.authLogin || one == "LOGIN";
                mechanisms = blank == std::string_view::npos ? std::string_view() : mechanisms.substr(blank + 1);
            }
        }
    }
    return out;
}

std::string AuthPlainResponse(std::string_view user, std::string_view password) {
    std::string message;
    message += '\0';
    message += user;
    message += '\0';
    message += password;
    return base64(message);
}

CSmtpMail::CSmtpMail(MailContext context) : context_(std::move(context)) {}

CSmtpMail::~CSmtpMail() = default;

Result<std::string> CSmtpMail::readReply() {
    std::string reply = std::exchange(pending_, {});
    std::array<char, kReceiveChunkBytes> chunk{};
    for (;;) {
        const std::size_t end = endOfReply(reply);
        if (end != std::string::npos) {
            pending_ = reply.substr(end);
            reply.resize(end);
            return reply;
        }
        if (reply.size() >= kSmtpReplyLimitBytes) {
            return reply;
        }
        Result<std::size_t> got = socket_->receive(chunk.data(), chunk.size());
        if (!got) {
            return got.error();
        }
        if (*got == 0) {
            return reply;  // the server closed: what it said is all there is
        }
        reply.append(chunk.data(), *got);
    }
}

bool CSmtpMail::SendCommand(std::string_view text, bool readReply, std::string_view expectedCode) {
    lastCommand = withoutCrLf(text);
    if (!socket_ || !socket_->send(text)) {
        return false;
    }
    if (!readReply) {
        return true;
    }
    std::string reply;
    wholeReply_.clear();
    if (Result<std::string> got = this->readReply()) {
        reply = std::move(*got);
        lastReply = cutToChars(withoutCrLf(reply), kSmtpReplyChars);
        wholeReply_ = reply;
    }
    if (expectedCode.empty()) {
        return true;
    }
    return reply.compare(0, expectedCode.size(), expectedCode) == 0;
}

bool CSmtpMail::sendSecret(std::string_view text, std::string_view shown, std::string_view expectedCode) {
    const bool ok = SendCommand(text, true, expectedCode);
    lastCommand = shown;
    return ok;
}

bool CSmtpMail::greet(std::string_view verb) {
    std::string line(verb);
    line.append(clientDomain_).append(kCrLf);
    return SendCommand(line, true, kCodeOk);
}

int CSmtpMail::failConnection(int result, StringId line, std::string_view detail) {
    const std::string text = tr(line, context_.language);
    (void)context_.messages.logLine(detail.empty() ? text : formatText(text.c_str(), std::string(detail).c_str()));
    if (socket_) {
        socket_->close();
    }
    pending_.clear();
    return result;
}

int CSmtpMail::logIn() {
    const SmtpExtensions offered = ParseEhloReply(wholeReply_);
    if (offered.authPlain) {
        const std::string response = AuthPlainResponse(user, password);
        std::string command(kAuthPlain);
        command.append(response).append(kCrLf);
        if (!sendSecret(command, std::string(kAuthPlain) + std::string(kMaskedCredential), kCodeAuthOk)) {
            return failConnection(kLoginFailed, str::kMailLoginRefused, lastReply);
        }
        return kConnected;
    }
    if (offered.authLogin) {
        if (!SendCommand(kAuthLogin, true, kCodeAuthMore) ||
            !sendSecret(base64(user) + std::string(kCrLf), kMaskedCredential, kCodeAuthMore) ||
            !sendSecret(base64(password) + std::string(kCrLf), kMaskedCredential, kCodeAuthOk)) {
            return failConnection(kLoginFailed, str::kMailLoginRefused, lastReply);
        }
        return kConnected;
    }
    return failConnection(kLoginFailed, str::kMailNoLoginMethod, {});
}

int CSmtpMail::connect() {
    socket_ = std::make_unique<CTimeoutSocket>(kReplyTimeout, context_.askRetry, context_.stop);
    pending_.clear();
    const bool logsIn = !user.empty();
    const bool encrypted = security == kMailSecurityStartTls || security == kMailSecurityTls;
    if (logsIn && !encrypted) {
        // Refused before anything goes out: the password would cross the network in clear.
        lastReply.clear();
        return failConnection(kLoginNeedsTls, str::kMailPasswordNeedsTls, {});
    }
    const HostPort target = splitHostPort(SanitizeHeaderValue(server), port);
    if (!socket_->connect(target.host, target.port)) {
        return socket_->failedStage() == CTimeoutSocket::ConnectStage::Socket ? kSocketRefused : kConnectFailed;
    }
    clientDomain_ = ClientDomain(machineHostName(), socket_->localAddressText());
    tlsName_ = target.host;
    TlsConnector& tls = context_.tls != nullptr ? *context_.tls : systemTls();
    if (security == kMailSecurityTls) {
        if (Result<void> started = socket_->startTls(tlsName_, tls); !started) {
            lastReply.clear();
            return failConnection(kTlsFailed, str::kMailTlsFailed, started.error().text);
        }
    }
    (void)readReply();  // the greeting; what it says does not matter
    // The plain anonymous dialogue keeps HELO; TLS and the log-in need EHLO's extensions.
    if (!logsIn && !encrypted) {
        if (!greet(kHelo)) {
            return kHeloRejected;
        }
    } else {
        // Without EHLO there is no STARTTLS and no log-in: the connection is closed rather than
        // used in clear or without the log-in the settings ask for.
        if (!greet(kEhlo)) {
            socket_->close();
            return kHeloRejected;
        }
        if (security == kMailSecurityStartTls) {
            if (!SendCommand(kStartTls, true, kCodeReady)) {
                return failConnection(kTlsFailed, str::kMailStartTlsRefused, lastReply);
            }
            // What came in clear after the 220 could only be an attacker's: it is dropped
            // (RFC 3207), as is everything learnt before the handshake.
            pending_.clear();
            if (Result<void> started = socket_->startTls(tlsName_, tls); !started) {
                lastReply.clear();
                return failConnection(kTlsFailed, str::kMailTlsFailed, started.error().text);
            }
            if (!greet(kEhlo)) {
                socket_->close();
                return kHeloRejected;
            }
        }
        if (logsIn) {
            if (const int loggedIn = logIn(); loggedIn != kConnected) {
                return loggedIn;
            }
        }
    }
    // The tick tells apart two connections made in the same second.
    const auto tick = static_cast<std::uint32_t>(context_.clock.monotonicMs());
    const auto seconds = static_cast<std::uint32_t>(context_.clock.nowSeconds());
    boundary = std::string(kBoundaryPrefix) + std::to_string(tick) + "_" + std::to_string(seconds);
    return kConnected;
}

bool CSmtpMail::step(int number, std::string_view text, bool readReply, std::string_view expectedCode, int& failed) {
    if (SendCommand(text, readReply, expectedCode)) {
        return true;
    }
    std::string line(kErrorLinePrefix);
    line.append(lastReply).append(kErrorLineSeparator).append(lastCommand);
    (void)context_.messages.logLine(line);
    failed = number;
    // A refused recipient or data command leaves the server's transaction open, and a server
    // answers the next recipient's "mail from" with 503 until it is reset.
    if (number == kStepRcptTo || number == kStepData) {
        (void)SendCommand(kReset, true, {});
    }
    return false;
}

int CSmtpMail::send() {
    int failed = kSent;
    const std::string crlf(kCrLf);
    if (!step(kStepMailFrom, std::string(kMailFrom) + SanitizeHeaderValue(fromAddress) + std::string(kPathEnd), true,
              kCodeOk, failed) ||
        !step(kStepRcptTo, std::string(kRcptTo) + SanitizeHeaderValue(toAddress) + std::string(kPathEnd), true, kCodeOk,
              failed) ||
        !step(kStepData, kData, true, kCodeStartData, failed)) {
        return failed;
    }
    // RFC 5322 asks for both; a message without them is scored as spam by the large providers.
    const std::string domain = clientDomain_.empty() ? std::string("localhost") : clientDomain_;
    (void)SendCommand(std::string(kDateHeader) + FormatMailDate(context_.clock.localNow()) + crlf, false, {});
    (void)SendCommand(std::string(kMessageIdHeader) + "<" + uniquePart(context_.clock) + "@" + domain + ">" + crlf,
                      false, {});
    if (!step(kStepPriority, std::string(kPriorityHeader) + std::to_string(priority) + crlf, false, {}, failed) ||
        !step(kStepFrom, std::string(kFromHeader) + FormatMailbox(fromName, fromAddress) + crlf, false, {}, failed) ||
        // The Reply-To line is ended by a command of its own.
        !step(kStepReplyTo, std::string(kReplyToHeader) + FormatMailbox(replyToName, replyToAddress), false, {},
              failed) ||
        !step(kStepReplyToEnd, kCrLf, false, {}, failed) ||
        !step(kStepTo, std::string(kToHeader) + FormatMailbox(toName, toAddress) + crlf, false, {}, failed)) {
        return failed;
    }
    (void)SendCommand(kMimeVersion, false, {});
    (void)SendCommand(std::string(kMultipartHead) + boundary + "\"" + crlf, false, {});
    // The blank line after the subject ends the header.
    if (!step(kStepSubject, std::string(kSubjectHeader) + EncodeHeaderText(subject) + crlf + crlf, false, {}, failed)) {
        return failed;
    }
    (void)SendCommand("--" + boundary + crlf, false, {});
    (void)SendCommand(kPartHead, false, {});
    (void)SendCommand(kPartEncoding, false, {});
    for (const std::string& line : EncodeBase64Lines(body)) {
        (void)SendCommand(line + crlf, false, {});
    }
    (void)SendCommand(kCrLf, false, {});
    (void)SendCommand(crlf + "--" + boundary + "--" + crlf, false, {});
    // The server's verdict on the message: anything but 2xx is a refusal (a spam or size filter).
    if (!step(kStepEndOfData, kEndOfData, true, kCodeSuccess, failed)) {
        return failed;
    }
    return kSent;
}

void CSmtpMail::disconnect() {
    if (!socket_) {
        return;
    }
    (void)SendCommand(kQuit, true, {});
    socket_->close();
    socket_.reset();
    pending_.clear();
}

std::vector<RecipientResult> SendAlertMail(const MailContext& context, const MailSettings& settings,
                                           std::string_view subject, std::string_view htmlBody,
                                           const RecipientDone& onEach) {
    std::vector<RecipientResult> results;
    const std::vector<std::string> recipients = SplitList(settings.toList, ",");
    if (!settings.complete() || recipients.empty()) {
        return results;
    }
    CSmtpMail mail(context);
    mail.body = std::string(htmlBody);
    mail.subject = std::string(subject);
    mail.priority = kSmtpPriority;
    mail.fromAddress = settings.fromAddress;
    mail.replyToAddress = settings.fromAddress;
    mail.fromName = settings.fromName;
    mail.replyToName = settings.fromName;
    mail.server = settings.server;
    mail.security = settings.security;
    mail.port = defaultSmtpPort(settings.security);
    mail.user = settings.user;
    mail.password = settings.password;

    (void)mail.connect();  // a failed connection shows as step 1 of every message
    for (const std::string& recipient : recipients) {
        if (recipient.empty()) {
            continue;
        }
        if (context.stop.stop_requested()) {
            break;
        }
        mail.toName = recipient;
        mail.toAddress = recipient;
        results.push_back({recipient, mail.send()});
        if (onEach) {
            onEach(results.back());
        }
    }
    mail.disconnect();
    return results;
}

}  // namespace quibnet
