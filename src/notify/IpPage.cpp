#include "notify/IpPage.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "base/FormatText.h"
#include "base/SettingsKeys.h"
#include "base/StringTable.h"
#include "tools/TimeoutSocket.h"

namespace quibnet {
namespace {

std::optional<std::string> readWhole(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        return std::nullopt;
    }
    return text;
}

bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// A new page file beside the template, named after it with a unique part: created with
// O_EXCL (mkstemps), so no other run can have it; readable by the user alone.
std::optional<std::filesystem::path> writePageFile(const std::filesystem::path& templatePath, std::string_view page) {
    std::string name = templatePath.string() + ".XXXXXX" + std::string(kPageFileSuffix);
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');
    const int fd = ::mkstemps(buffer.data(), static_cast<int>(kPageFileSuffix.size()));
    if (fd < 0) {
        return std::nullopt;
    }
    const std::filesystem::path path(buffer.data());
    const bool written = writeAll(fd, page);
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        std::error_code ec;
        std::filesystem::remove(path, ec);
        return std::nullopt;
    }
    return path;
}

// Removes the page file when the worker ends, however it ends.
class PageFileRemover {
public:
    explicit PageFileRemover(std::filesystem::path path) : path_(std::move(path)) {}
    ~PageFileRemover() {
        std::error_code ec;
        if (!path_.empty()) {
            std::filesystem::remove(path_, ec);
        }
    }
    PageFileRemover(const PageFileRemover&) = delete;
    PageFileRemover& operator=(const PageFileRemover&) = delete;

private:
    std::filesystem::path path_;
};

// The login for CONFIG/FTP; nullopt when it names no host or an invalid port. An IPv6 address
// goes into the URL between brackets.
std::optional<FtpLogin> loginFor(const FtpUploadJob& job) {
    // Implicit TLS has a port of its own, 990, where the server speaks TLS from the first byte.
    const HostPort address =
        splitHostPort(job.server, job.security == kFtpSecurityImplicit ? kFtpsImplicitPort : kFtpDefaultPort);
    if (address.host.empty() || address.port <= 0) {
        return std::nullopt;
    }
    FtpLogin login;
    login.host = address.host.find(':') != std::string::npos ? "[" + address.host + "]" : address.host;
    login.port = static_cast<std::uint16_t>(address.port);
    login.user = job.user;
    login.password = job.password;
    login.security = job.security;
    return login;
}

}  // namespace

std::string fillIpPage(std::string_view templateText, const IpPageValues& values) {
    std::string page;
    page.reserve(templateText.size() + templateText.size() / 8);
    while (!templateText.empty()) {
        const std::size_t end = templateText.find('\n');
        std::string_view line = templateText.substr(0, end);
        templateText = end == std::string_view::npos ? std::string_view() : templateText.substr(end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        std::string filled = replaceAll(line, kPageOldIp, values.oldAddress);
        filled = replaceAll(filled, kPageNewIp, values.newAddress);
        filled = replaceAll(filled, kPageDateTime, values.dateTime);
        filled = replaceAll(filled, kPageOwner, values.owner);
        page += filled;
        page += kPageLineEnd;
    }
    return page;
}

std::string pageDateTime(const CalendarTime& t) {
    return formatText(kPageDateTimeFormat, t.day, t.month, t.year, t.hour, t.minute, t.second);
}

void FtpUploadThread(std::unique_ptr<FtpUploadJob> job, const FtpUploadServices& services, std::stop_token stop) {
    if (!job) {
        return;
    }
    const PageFileRemover remover(job->localFile);
    if (job->server.empty()) {
        return;
    }
    const int language = job->language;
    // A line the engine refuses means it is going: nothing more is reported or recorded.
    const auto say = [&](std::string_view text) { return services.messages.logLine(text); };
    const auto sayText = [&](StringId id) { return say(tr(id, language)); };
    const auto sayStep = [&](StringId id, const std::string& value) {
        return say(formatText(kFtpStepLineFormat, tr(id, language).c_str(), value.c_str()));
    };

    if (!sayText(str::kFtpConnectionAttempt)) {
        return;
    }
    if (job->waitForLink) {
        job->waitForLink(stop);
    }
    if (stop.stop_requested()) {
        return;
    }

    Result<std::unique_ptr<FtpConnection>> connection = Error{};
    if (const std::optional<FtpLogin> login = loginFor(*job)) {
        connection = services.ftp.connect(*login, stop);
    } else {
        connection = Error{formatText(tr(str::kInvalidServerAddress, language).c_str(), job->server.c_str())};
    }
    if (stop.stop_requested()) {
        return;
    }

    // A failed run: the error recorded and shown between two failure lines, FTPUPDATE "0" and
    // the alert mail. False when the engine is going or the worker was told to stop.
    const auto reportFailure = [&](const std::string& error) {
        (void)keys::write(job->checksPath, keys::kCheckFtpError, error);
        if (!sayText(str::kFtpUpdateFailed) || !say(error)) {
            return false;
        }
        (void)keys::write(job->checksPath, keys::kCheckFtpUpdate, "0");
        if (!sayText(str::kFtpUpdateFailed)) {
            return false;
        }
        if (services.sendAlert) {
            services.sendAlert(FailureAlert{job->mail, tr(str::kFtpUpdateFailed, language), error, language}, stop);
        }
        return !stop.stop_requested();
    };

    if (connection) {
        FtpConnection& ftp = **connection;
        if (!job->remoteDir.empty()) {
            // Refused when the directory exists already, the normal case after the first upload.
            const bool created = ftp.makeDirectory(job->remoteDir, stop).ok();
            if (stop.stop_requested() || (created && !sayStep(str::kFtpCreatingDirectory, job->remoteDir)) ||
                !sayStep(str::kFtpChangingDirectory, job->remoteDir)) {
                return;
            }
            // A directory that cannot be entered fails the run: the page would otherwise land in
            // the login directory while the run said it succeeded.
            if (const Result<void> entered = ftp.changeDirectory(job->remoteDir, stop); !entered) {
                if (stop.stop_requested()) {
                    return;
                }
                const std::string error = recordText(entered.error().text);
                if (!sayText(str::kFtpClosingConnection)) {
                    return;
                }
                ftp.close();
                if (reportFailure(error)) {
                    (void)sayText(str::kFtpUpdateTerminated);
                }
                return;
            }
        }
        // A page that did not reach the server is a failed update, not a successful one: the
        // record, the lines and the alert say so as for a failed connection.
        std::optional<std::string> putError;
        if (!job->remoteFile.empty()) {
            if (stop.stop_requested() || !sayStep(str::kFtpPuttingFile, job->remoteFile)) {
                return;
            }
            if (const Result<void> put = ftp.putFile(job->localFile, job->remoteFile, stop); !put) {
                putError = recordText(put.error().text);
            }
        }
        if (stop.stop_requested() || !sayText(str::kFtpClosingConnection)) {
            return;
        }
        ftp.close();
        if (putError) {
            if (!reportFailure(*putError)) {
                return;
            }
        } else {
            (void)keys::write(job->checksPath, keys::kCheckFtpUpdate, "1");
            (void)keys::write(job->checksPath, keys::kCheckFtpError, keys::kCheckOk);
            if (!sayText(str::kFtpUpdateSuccessful)) {
                return;
            }
        }
    } else if (!reportFailure(recordText(connection.error().text))) {
        return;
    }
    (void)sayText(str::kFtpUpdateTerminated);
}

void IpPagePublisher::PublishIpPage(const IpPageContext& context) {
    if (!context.ftp.complete()) {
        return;
    }
    const std::string dateTime = pageDateTime(context.clock.localNow());
    const std::optional<std::string> templateText = readWhole(context.templatePath);
    if (!templateText) {
        return;
    }
    const IpPageValues values{context.previousAddress, context.currentAddress, dateTime, context.ftp.owner};
    const std::optional<std::filesystem::path> pageFile =
        writePageFile(context.templatePath, fillIpPage(*templateText, values));
    if (!pageFile) {
        return;
    }
    StartFtpUpload(context, *pageFile);
}

void IpPagePublisher::StartFtpUpload(const IpPageContext& context, const std::filesystem::path& pageFile) {
    if (!context.ftp.complete()) {
        std::error_code ec;
        std::filesystem::remove(pageFile, ec);
        return;
    }
    auto job = std::make_unique<FtpUploadJob>();
    job->server = context.ftp.server;
    job->user = context.ftp.user;
    job->password = context.ftp.password;
    job->checksPath = context.checksPath;
    job->remoteFile = context.ftp.file;
    job->localFile = pageFile;
    job->mail = context.mail;
    job->remoteDir = context.ftp.dir;
    job->language = context.language;
    job->waitForLink = context.waitForLink;
    job->security = context.ftp.security;
    workers_.start([this, job = std::move(job)](std::stop_token stop) mutable {
        FtpUploadThread(std::move(job), services_, std::move(stop));
    });
}

}  // namespace quibnet
