#include "notify/SmtpMail.h"

#include <array>
#include <cstdint>
#include <utility>

#include "base/FormatText.h"

namespace quibnet {
namespace {

// The dialogue, in the order a message is sent.
constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kHelo = "helo ";
constexpr std::string_view kMailFrom = "mail from: ";
constexpr std::string_view kRcptTo = "rcpt to: ";
constexpr std::string_view kData = "data\r\n";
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
// The event line of a failed step: the server's last reply, then the command it answered
// (the event list joins the two lines).
constexpr std::string_view kErrorLinePrefix = "Error : ";
constexpr std::string_view kErrorLineSeparator = "\n";

constexpr std::size_t kReceiveChunkBytes = 512;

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

// "NAME" <ADDRESS>, the name between double quotes as it is.
std::string mailbox(std::string_view name, std::string_view address) {
    std::string out = "\"";
    out.append(SanitizeHeaderValue(name)).append("\" <").append(SanitizeHeaderValue(address)).append(">");
    return out;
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
    if (Result<std::string> got = this->readReply()) {
        reply = std::move(*got);
        lastReply = cutToChars(withoutCrLf(reply), kSmtpReplyChars);
    }
    if (expectedCode.empty()) {
        return true;
    }
    return reply.compare(0, expectedCode.size(), expectedCode) == 0;
}

int CSmtpMail::connect() {
    socket_ = std::make_unique<CTimeoutSocket>(kReplyTimeout, context_.askRetry, context_.stop);
    pending_.clear();
    const HostPort target = splitHostPort(SanitizeHeaderValue(server), port);
    if (!socket_->connect(target.host, target.port)) {
        return socket_->failedStage() == CTimeoutSocket::ConnectStage::Socket ? kSocketRefused : kConnectFailed;
    }
    (void)readReply();  // the greeting; what it says does not matter
    std::string helo(kHelo);
    helo.append(target.host).append(kCrLf);
    if (!SendCommand(helo, true, kCodeOk)) {
        return kHeloRejected;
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
    if (!step(kStepMailFrom, std::string(kMailFrom) + SanitizeHeaderValue(fromAddress) + crlf, true, kCodeOk, failed) ||
        !step(kStepRcptTo, std::string(kRcptTo) + SanitizeHeaderValue(toAddress) + crlf, true, kCodeOk, failed) ||
        !step(kStepData, kData, true, kCodeStartData, failed) ||
        !step(kStepPriority, std::string(kPriorityHeader) + std::to_string(priority) + crlf, false, {}, failed) ||
        !step(kStepFrom, std::string(kFromHeader) + mailbox(fromName, fromAddress) + crlf, false, {}, failed) ||
        // The Reply-To line is ended by a command of its own.
        !step(kStepReplyTo, std::string(kReplyToHeader) + mailbox(replyToName, replyToAddress), false, {}, failed) ||
        !step(kStepReplyToEnd, kCrLf, false, {}, failed) ||
        !step(kStepTo, std::string(kToHeader) + mailbox(toName, toAddress) + crlf, false, {}, failed)) {
        return failed;
    }
    (void)SendCommand(kMimeVersion, false, {});
    (void)SendCommand(std::string(kMultipartHead) + boundary + "\"" + crlf, false, {});
    // The blank line after the subject ends the header.
    if (!step(kStepSubject, std::string(kSubjectHeader) + SanitizeHeaderValue(subject) + crlf + crlf, false, {},
              failed)) {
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
    // The server's verdict on the message is read but not judged.
    if (!step(kStepEndOfData, kEndOfData, true, {}, failed)) {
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
    mail.port = kSmtpDefaultPort;
    mail.priority = kSmtpPriority;
    mail.fromAddress = settings.fromAddress;
    mail.replyToAddress = settings.fromAddress;
    mail.fromName = settings.fromName;
    mail.replyToName = settings.fromName;
    mail.server = settings.server;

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
