#include "platform/linux/CurlFtp.h"

#include <curl/curl.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/linux/CurlCommon.h"

namespace quibnet {
namespace {

using curl::Easy;
using curl::globalInit;
using curl::Slist;

constexpr const char* kAllowedProtocols = "ftp,ftps";
// Reply codes of the two commands whose refusal is a result of its own.
constexpr std::string_view kMkdCreated = "257";
constexpr char kCompletionClass = '2';
// Prefix that makes libcurl go on after a refused quoted command.
constexpr std::string_view kIgnoreFailure = "*";
constexpr std::string_view kMkd = "MKD ";
constexpr std::string_view kCwd = "CWD ";
constexpr std::string_view kPass = "PASS ";

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// What one step of the dialogue watches: the reply to the command it cares about, the last
// reply of the server, the stop request and the file being sent.
struct Step {
    Step(std::stop_token stopToken, std::string_view awaitedCommand)
        : stop(std::move(stopToken)), awaited(awaitedCommand) {}

    std::stop_token stop;
    std::string_view awaited;  // prefix of the command whose reply is wanted
    bool capturing = false;
    std::optional<std::string> reply;  // final line of the reply to the awaited command
    std::string lastReply;
    std::FILE* upload = nullptr;
};

bool isFinalReplyLine(std::string_view line) {
    return line.size() >= 3 && (line.size() == 3 || line[3] == ' ');
}

// The dialogue as libcurl sees it. Commands are only compared with the awaited prefix and never
// kept: one of them carries the password.
int onDebug(CURL*, curl_infotype type, char* data, std::size_t size, void* user) {
    auto& step = *static_cast<Step*>(user);
    const std::string_view text(data, size);
    if (type == CURLINFO_HEADER_OUT) {
        // Only the first such command is ours: libcurl may send one of its own afterwards (a CWD
        // back to the login directory before the next transfer).
        step.capturing = !step.awaited.empty() && !step.reply && text.starts_with(step.awaited);
    } else if (type == CURLINFO_HEADER_IN) {
        std::string_view rest = text;
        while (!rest.empty()) {
            const std::size_t end = rest.find('\n');
            std::string_view line = rest.substr(0, end);
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
            while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
                line.remove_suffix(1);
            }
            if (line.empty()) {
                continue;
            }
            try {
                step.lastReply.assign(line);
                if (step.capturing && isFinalReplyLine(line)) {
                    step.reply.emplace(line);
                    step.capturing = false;
                }
            } catch (...) {
                // No exception may leave a callback of a C library; a lost reply reads as none.
            }
        }
    }
    return 0;
}

std::size_t onRead(char* buffer, std::size_t size, std::size_t count, void* user) {
    auto& step = *static_cast<Step*>(user);
    if (step.upload == nullptr) {
        return 0;
    }
    const std::size_t n = std::fread(buffer, size, count, step.upload);
    return std::ferror(step.upload) != 0 ? CURL_READFUNC_ABORT : n;
}

std::size_t onDiscard(char*, std::size_t size, std::size_t count, void*) {
    return size * count;
}

bool isErrorReply(std::string_view reply) {
    return !reply.empty() && (reply.front() == '4' || reply.front() == '5');
}

// libcurl's text (its error buffer, else the code's text) and the server's refusal when it gave one.
Error errorOf(CURLcode code, const char* buffer, std::string_view reply) {
    Error error = curl::errorOf(code, buffer);
    if (isErrorReply(reply) && error.text.find(reply) == std::string::npos) {
        error.text += " (";
        error.text += reply;
        error.text += ")";
    }
    return error;
}

// A host goes into a URL, so it may hold nothing that would end or change the authority.
bool validHost(std::string_view host) {
    if (host.empty()) {
        return false;
    }
    if (host.front() == '[') {
        if (host.size() < 3 || host.back() != ']') {
            return false;
        }
        for (const char c : host.substr(1, host.size() - 2)) {
            if (!(std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.')) {
                return false;
            }
        }
        return true;
    }
    for (const char c : host) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_')) {
            return false;
        }
    }
    return true;
}

// Percent-encoding for an FTP URL path: '/' separates the directories libcurl changes into.
std::string encodePath(std::string_view path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            out += c;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        }
    }
    return out;
}

class CurlFtpConnection final : public FtpConnection {
public:
    CurlFtpConnection(Easy easy, const FtpLogin& login)
        : easy_(std::move(easy)),
          base_(std::string(login.security == kFtpSecurityImplicit ? "ftps://" : "ftp://") + login.host + ":" +
                std::to_string(login.port) + "/") {
        // Options that cannot fail with a valid handle and valid values are not checked one by
        // one: a refusal would show in curl_easy_perform's result anyway.
        CURL* h = easy_.get();
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer_);
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, kAllowedProtocols);
        curl_easy_setopt(h, CURLOPT_USERNAME, login.user.c_str());  // libcurl keeps copies
        curl_easy_setopt(h, CURLOPT_PASSWORD, login.password.c_str());
        // Passive: no CURLOPT_FTPPORT. EPSV first, then PASV, whose address is replaced by the
        // control connection's (a server behind NAT reports its private one).
        curl_easy_setopt(h, CURLOPT_FTP_USE_EPSV, 1L);
        curl_easy_setopt(h, CURLOPT_FTP_SKIP_PASV_IP, 1L);
        curl_easy_setopt(h, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_SINGLECWD));
        curl_easy_setopt(h, CURLOPT_FTP_CREATE_MISSING_DIRS, static_cast<long>(CURLFTP_CREATE_DIR_NONE));
        curl_easy_setopt(h, CURLOPT_TRANSFERTEXT, 0L);  // TYPE I
        if (login.security == kFtpSecurityExplicit || login.security == kFtpSecurityImplicit) {
            // TLS or nothing, on the control connection and on every data connection (PROT P):
            // a server that refuses AUTH TLS fails the run instead of getting the password in clear.
            curl_easy_setopt(h, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
            curl_easy_setopt(h, CURLOPT_FTPSSLAUTH, static_cast<long>(CURLFTPAUTH_TLS));
            curl::checkCertificates(h);
        }
        // Worker threads: no SIGALRM for the resolver's timeouts.
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, login.timeoutSeconds);
        curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, login.timeoutSeconds);
        curl_easy_setopt(h, CURLOPT_TIMEOUT, login.timeoutSeconds);
        // The dialogue reaches onDebug only with the verbose switch; nothing goes to stderr then.
        curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);
        curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, &onDebug);
        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &onDiscard);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &onDiscard);
        curl_easy_setopt(h, CURLOPT_READFUNCTION, &onRead);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &curl::stopOnRequest);
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    }
    ~CurlFtpConnection() override = default;  // the handle's cleanup sends QUIT
    CurlFtpConnection(const CurlFtpConnection&) = delete;
    CurlFtpConnection& operator=(const CurlFtpConnection&) = delete;

    // The login itself: a step that only connects, logs in and asks for the login directory.
    Result<void> logIn(std::stop_token stop) {
        Step step{std::move(stop), kPass};
        const CURLcode code = perform(step, base_, nullptr);
        if (code != CURLE_OK) {
            return errorOf(code, errorBuffer_, step.reply.value_or(step.lastReply));
        }
        char* entry = nullptr;
        if (curl_easy_getinfo(easy_.get(), CURLINFO_FTP_ENTRY_PATH, &entry) == CURLE_OK && entry != nullptr) {
            currentDir_ = entry;
        }
        return {};
    }

    Result<void> makeDirectory(const std::string& path, std::stop_token stop) override {
        const Result<std::string> reply = quoted(kMkd, resolved(path), std::move(stop));
        if (!reply) {
            return reply.error();
        }
        if (!reply->starts_with(kMkdCreated)) {
            return Error{*reply, 0};
        }
        return {};
    }

    Result<void> changeDirectory(const std::string& path, std::stop_token stop) override {
        std::string target = resolved(path);
        const Result<std::string> reply = quoted(kCwd, target, std::move(stop));
        if (!reply) {
            return reply.error();
        }
        if (reply->empty() || reply->front() != kCompletionClass) {
            return Error{*reply, 0};
        }
        currentDir_ = std::move(target);
        return {};
    }

    Result<void> putFile(const std::filesystem::path& localFile, const std::string& remoteName,
                         std::stop_token stop) override {
        if (!easy_) {
            return closedError();
        }
        File file(std::fopen(localFile.c_str(), "rb"));
        if (!file) {
            const int err = errno;
            return errnoError(localFile.c_str(), err);
        }
        std::error_code ec;
        const auto size = std::filesystem::file_size(localFile, ec);
        Step step{std::move(stop), {}};
        step.upload = file.get();
        CURL* h = easy_.get();
        curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, ec ? curl_off_t{-1} : static_cast<curl_off_t>(size));
        const CURLcode code = perform(step, base_ + directoryInUrl() + encodePath(remoteName), nullptr);
        curl_easy_setopt(h, CURLOPT_UPLOAD, 0L);
        curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, curl_off_t{-1});
        if (code != CURLE_OK) {
            return errorOf(code, errorBuffer_, step.lastReply);
        }
        return {};
    }

    void close() override { easy_.reset(); }

private:
    static Error closedError() { return curl::errorOf(CURLE_FAILED_INIT); }

    // An absolute path for a command; a relative one counts from the current directory.
    std::string resolved(const std::string& path) const {
        if (path.starts_with('/') || currentDir_.empty()) {
            return path;
        }
        return currentDir_ + (currentDir_.ends_with('/') ? "" : "/") + path;
    }

    // The current directory as the path part of a URL: libcurl changes into it before a transfer.
    // An absolute directory starts with an encoded slash (a plain one would count from the
    // login directory); an unknown one leaves the transfer in the login directory.
    std::string directoryInUrl() const {
        if (currentDir_.empty()) {
            return {};
        }
        std::string path = encodePath(currentDir_);
        if (currentDir_.starts_with('/')) {
            path.replace(0, 1, "%2F");
        }
        if (!path.ends_with('/')) {
            path += '/';
        }
        return path;
    }

    // Sends "<command><path>" before a step without transfer; the server's final reply line.
    Result<std::string> quoted(std::string_view command, const std::string& path, std::stop_token stop) {
        if (!easy_) {
            return closedError();
        }
        if (path.find_first_of("\r\n") != std::string::npos) {
            return curl::errorOf(CURLE_BAD_FUNCTION_ARGUMENT);
        }
        const std::string line = std::string(kIgnoreFailure) + std::string(command) + path;
        Slist quote(curl_slist_append(nullptr, line.c_str()));
        if (!quote) {
            return curl::errorOf(CURLE_OUT_OF_MEMORY);
        }
        Step step{std::move(stop), command};
        const CURLcode code = perform(step, base_, quote.get());
        if (code != CURLE_OK) {
            return errorOf(code, errorBuffer_, step.lastReply);
        }
        return step.reply.value_or(std::string());
    }

    CURLcode perform(Step& step, const std::string& url, curl_slist* quote) {
        CURL* h = easy_.get();
        errorBuffer_[0] = '\0';
        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        curl_easy_setopt(h, CURLOPT_QUOTE, quote);
        curl_easy_setopt(h, CURLOPT_NOBODY, step.upload == nullptr ? 1L : 0L);
        curl_easy_setopt(h, CURLOPT_DEBUGDATA, &step);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, &step.stop);
        curl_easy_setopt(h, CURLOPT_READDATA, &step);
        const CURLcode code = curl_easy_perform(h);
        // Nothing of this step may be reached once it is over.
        curl_easy_setopt(h, CURLOPT_QUOTE, nullptr);
        curl_easy_setopt(h, CURLOPT_DEBUGDATA, nullptr);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, nullptr);
        curl_easy_setopt(h, CURLOPT_READDATA, nullptr);
        return code;
    }

    Easy easy_;
    std::string base_;        // ftp://host:port/
    std::string currentDir_;  // absolute once the server told the login directory
    char errorBuffer_[CURL_ERROR_SIZE] = {};
};

}  // namespace

CurlFtp::CurlFtp() {
    (void)globalInit();
}

Result<std::unique_ptr<FtpConnection>> CurlFtp::connect(const FtpLogin& login, std::stop_token stop) {
    if (const CURLcode init = globalInit(); init != CURLE_OK) {
        return curl::errorOf(init);
    }
    if (!validHost(login.host) || login.port == 0) {
        return curl::errorOf(CURLE_URL_MALFORMAT);
    }
    Easy easy(curl_easy_init());
    if (!easy) {
        return curl::errorOf(CURLE_FAILED_INIT);
    }
    auto connection = std::make_unique<CurlFtpConnection>(std::move(easy), login);
    if (Result<void> loggedIn = connection->logIn(std::move(stop)); !loggedIn) {
        return loggedIn.error();
    }
    return std::unique_ptr<FtpConnection>(std::move(connection));
}

}  // namespace quibnet
