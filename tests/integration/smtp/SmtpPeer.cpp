/*
 * Runs a Python SMTP server as a child process and turns what it received into C++ values. Both
 * constructors assemble a command line and give server_ a probe that reports the port only once a
 * connection is accepted there. transcript() runs mail_fields.py over the maildir and server.log,
 * JsonReader parses its output into a Json tree, and mailOf copies each message out of it. Absent
 * fields become empty values, while malformed JSON throws. The server's files live in dir_.
 */
#include "SmtpPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <utility>
#include <variant>

namespace quibnet::test {
namespace {

// Limits the wait for the server to start and also each run of mail_fields.py.
constexpr std::chrono::seconds kStartLimit{15};

// ---- The little JSON that mail_fields.py prints ----

struct Json;
using JsonArray = std::vector<Json>;
using JsonObject = std::vector<std::pair<std::string, Json>>;
// One JSON value of any kind. It holds vectors of itself, which is why it is declared ahead of the
// two aliases. Objects are lists of pairs searched in order, so the first of two equal keys wins.
struct Json {
    std::variant<std::nullptr_t, bool, double, std::string, JsonArray, JsonObject> value;

    // Returns a shared null when the key is absent or this is not an object, so chained lookups
    // need no checks and end in an empty text or list.
    const Json& operator[](const std::string& key) const {
        static const Json kNull{nullptr};
        if (const auto* object = std::get_if<JsonObject>(&value)) {
            for (const auto& [k, v] : *object) {
                if (k == key) {
                    return v;
                }
            }
        }
        return kNull;
    }
    // Anything but a string, null included, reads as empty.
    std::string text() const {
        const auto* s = std::get_if<std::string>(&value);
        return s != nullptr ? *s : std::string();
    }
    const JsonArray& items() const {
        static const JsonArray kEmpty;
        const auto* a = std::get_if<JsonArray>(&value);
        return a != nullptr ? *a : kEmpty;
    }
};

// Recursive-descent parser in which at_ is the next unread character. It keeps a reference to the
// text, so the string must outlive the reader.
class JsonReader {
public:
    explicit JsonReader(const std::string& text) : text_(text) {}

    // Accepts exactly one value with blanks around it; further text is an error.
    Json document() {
        Json v = value();
        blanks();
        if (at_ != text_.size()) {
            fail("trailing text");
        }
        return v;
    }

private:
    [[noreturn]] void fail(const char* what) const {
        throw std::runtime_error(std::string("mail_fields.py output: ") + what + " at " + std::to_string(at_));
    }
    void blanks() {
        while (at_ < text_.size() &&
               (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\t' || text_[at_] == '\r')) {
            ++at_;
        }
    }
    // Skips blanks even when the character does not match, so a failed take can still move at_.
    bool take(char c) {
        blanks();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    void expect(char c) {
        if (!take(c)) {
            fail("unexpected character");
        }
    }
    // Compares at the current position without skipping blanks, and moves on only after a full
    // match.
    bool word(const char* w) {
        const std::string_view v(w);
        if (text_.compare(at_, v.size(), v) == 0) {
            at_ += v.size();
            return true;
        }
        return false;
    }
    Json value() {
        blanks();
        if (at_ >= text_.size()) {
            fail("end of text");
        }
        const char c = text_[at_];
        if (c == '{') {
            ++at_;
            JsonObject object;
            // The empty object is handled apart because the loop requires at least one key; arrays
            // below do the same.
            if (!take('}')) {
                do {
                    blanks();
                    std::string key = string();
                    expect(':');
                    object.emplace_back(std::move(key), value());
                } while (take(','));
                expect('}');
            }
            return Json{std::move(object)};
        }
        if (c == '[') {
            ++at_;
            JsonArray array;
            if (!take(']')) {
                do {
                    array.push_back(value());
                } while (take(','));
                expect(']');
            }
            return Json{std::move(array)};
        }
        if (c == '"') {
            return Json{string()};
        }
        if (word("true")) {
            return Json{true};
        }
        if (word("false")) {
            return Json{false};
        }
        if (word("null")) {
            return Json{nullptr};
        }
        // Whatever is left must be a number. stod stops at the first character that cannot belong
        // to one and reports the length: for "12,3" it takes 2, leaving the comma to the caller.
        // It throws if there is no number at all.
        std::size_t used = 0;
        const double number = std::stod(text_.substr(at_), &used);
        at_ += used;
        return Json{number};
    }
    unsigned hex4() {
        if (at_ + 4 > text_.size()) {
            fail("short escape");
        }
        const unsigned v = static_cast<unsigned>(std::stoul(text_.substr(at_, 4), nullptr, 16));
        at_ += 4;
        return v;
    }
    // Encodes a code point in one to four bytes. For U+00E9, 0xE9 >> 6 is 3 and the low six bits
    // are 0x29, which gives C3 A9.
    static void appendUtf8(std::string& out, unsigned cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    // Reads a quoted string and decodes its escapes. The loop also stops at the end of the text,
    // where the final expect reports the missing quote.
    std::string string() {
        if (!take('"')) {
            fail("string expected");
        }
        std::string out;
        while (at_ < text_.size() && text_[at_] != '"') {
            char c = text_[at_++];
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_ >= text_.size()) {
                fail("short escape");
            }
            c = text_[at_++];
            switch (c) {
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'u': {
                    unsigned cp = hex4();
                    // Code points above U+FFFF come as two escapes, a high and a low surrogate.
                    // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                    if (cp >= 0xD800 && cp < 0xDC00 && word("\\u")) {
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (hex4() - 0xDC00);
                    }
                    appendUtf8(out, cp);
                    break;
                }
                default:
                    out += c;  // \" \\ \/
            }
        }
        expect('"');
        return out;
    }

    const std::string& text_;
    std::size_t at_ = 0;
};

MailAddress addressOf(const Json& j) {
    return MailAddress{j["name"].text(), j["address"].text()};
}

DeliveredMail mailOf(const Json& j) {
    DeliveredMail m;
    for (const Json& h : j["headers"].items()) {
        // Each header is an array of name and value; at() throws if one is missing. Order and
        // repeated names are kept, which the header tests rely on.
        m.headers.emplace_back(h.items().at(0).text(), h.items().at(1).text());
    }
    m.subject = j["subject"].text();
    m.from = addressOf(j["from"]);
    m.to = addressOf(j["to"]);
    m.replyTo = addressOf(j["replyTo"]);
    m.mailFrom = j["mailFrom"].text();
    m.rcptTo = j["rcptTo"].text();
    m.contentType = j["contentType"].text();
    m.boundary = j["boundary"].text();
    for (const Json& d : j["defects"].items()) {
        m.defects.push_back(d.text());
    }
    for (const Json& p : j["parts"].items()) {
        // encodedLines starts empty here and is filled by the loop below.
        MailPart part{p["contentType"].text(), p["charset"].text(), p["transferEncoding"].text(), {}, p["text"].text()};
        for (const Json& line : p["encodedLines"].items()) {
            part.encodedLines.push_back(line.text());
        }
        m.parts.push_back(std::move(part));
    }
    return m;
}

// Makes a real connection and closes it at once without sending anything, which proves that the
// server is listening.
bool accepts(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

std::vector<std::string> DeliveredMail::headerNames() const {
    std::vector<std::string> names;
    for (const auto& [name, value] : headers) {
        names.push_back(name);
    }
    return names;
}

// Starts aiosmtpd with the test's handler class. The arguments after the class name go to the
// handler: the maildir, then the addresses it is to refuse.
SmtpPeer::SmtpPeer(std::vector<std::string> refusedRecipients) {
    const std::uint16_t port = closedPort();
    std::vector<std::string> args = {"-m",
                                     "aiosmtpd",
                                     "-n",
                                     "-d",
                                     "-l",
                                     "127.0.0.1:" + std::to_string(port),
                                     "-c",
                                     "smtp_handlers.TestMailbox",
                                     (dir_ / "maildir").string()};
    args.insert(args.end(), refusedRecipients.begin(), refusedRecipients.end());
    // aiosmtpd binds the port it is given: it listens once a connection is accepted there.
    server_.emplace(
        std::move(args), dir_ / "server.log",
        [port]() -> std::optional<std::uint16_t> { return accepts(port) ? std::optional(port) : std::nullopt; },
        kStartLimit, std::map<std::string, std::optional<std::string>>{{"PYTHONPATH", SMTP_TEST_DIR}});
}

// Starts the test's own server script for the plain, STARTTLS and TLS modes. Here the server
// announces its port through a file, where the other constructor chooses one beforehand. Options
// left empty add no argument.
SmtpPeer::SmtpPeer(const TlsSmtpOptions& options) {
    const std::filesystem::path portFile = dir_ / "port";
    std::vector<std::string> args = {std::string(SMTP_TEST_DIR) + "/tls_smtp_peer.py",
                                     "--maildir",
                                     (dir_ / "maildir").string(),
                                     "--log",
                                     (dir_ / "server.log").string(),
                                     "--port-file",
                                     portFile.string(),
                                     "--mode",
                                     options.mode == TlsMode::Plain      ? "plain"
                                     : options.mode == TlsMode::StartTls ? "starttls"
                                                                         : "tls"};
    if (!options.certificate.empty()) {
        args.insert(args.end(), {"--cert", options.certificate.string(), "--key", options.key.string()});
    }
    if (!options.user.empty()) {
        // Only the path of the password file goes on the command line, since arguments can be seen
        // in the process list.
        writeFile(dir_ / "password", options.password);
        args.insert(args.end(), {"--user", options.user, "--password-file", (dir_ / "password").string()});
    }
    if (!options.excludeAuth.empty()) {
        args.emplace_back("--exclude-auth");
        args.insert(args.end(), options.excludeAuth.begin(), options.excludeAuth.end());
    }
    if (options.refuseData) {
        args.emplace_back("--refuse-data");
    }
    server_.emplace(
        std::move(args), dir_ / "errors.log",
        [portFile]() -> std::optional<std::uint16_t> {
            // Empty until the port file can be read and the port in it accepts a connection, so
            // server_ has to ask again until both hold.
            const std::optional<std::uint16_t> port = portWrittenTo(portFile);
            return port && accepts(*port) ? port : std::nullopt;
        },
        kStartLimit, std::map<std::string, std::optional<std::string>>{{"PYTHONPATH", SMTP_TEST_DIR}});
}

SmtpPeer::~SmtpPeer() = default;

std::string SmtpPeer::server() const {
    return "127.0.0.1:" + std::to_string(port());
}

// Each call runs the script again, so the result is a snapshot of what has arrived so far. Callers
// may poll it while the server is running, as the Postfix test does.
SmtpTranscript SmtpPeer::transcript() const {
    const std::string json = pythonOutput(
        {std::string(SMTP_TEST_DIR) + "/mail_fields.py", (dir_ / "maildir").string(), (dir_ / "server.log").string()},
        dir_ / "fields.json", kStartLimit);
    SmtpTranscript out;
    // No output gives an empty transcript instead of a parse error.
    if (json.empty()) {
        return out;
    }
    const Json document = JsonReader(json).document();
    for (const Json& m : document["messages"].items()) {
        out.messages.push_back(mailOf(m));
    }
    for (const Json& c : document["commands"].items()) {
        out.commands.push_back(c.text());
    }
    return out;
}

// The TLS server logs to server.log and has its other output in errors.log, so both are joined for
// failure messages.
std::string SmtpPeer::errors() const {
    return readFile(dir_ / "server.log") + readFile(dir_ / "errors.log");
}

}  // namespace quibnet::test
