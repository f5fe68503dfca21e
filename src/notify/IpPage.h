#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include "base/MonitorMessages.h"
#include "notify/NotifyCommon.h"
#include "platform/Clock.h"
#include "platform/Ftp.h"
#include "platform/SecretText.h"

namespace quibnet {

// The IP page: the user's template Quibnet.HTML with its placeholders filled, written to a page
// file beside it and put on the user's FTP space by a worker, which deletes the page file when
// it ends. Each run has a page file of its own, so two runs that overlap never send or delete
// each other's page.

// Replaced in this order, every occurrence, case-sensitive, within each line.
inline constexpr std::string_view kPageOldIp = "#OLDIP#";
inline constexpr std::string_view kPageNewIp = "#NEWIP#";
inline constexpr std::string_view kPageDateTime = "#DATETIME#";
inline constexpr std::string_view kPageOwner = "#OWNER#";
inline constexpr const char* kPageDateTimeFormat = "%02d/%02d/%04d @ %02d:%02d:%02d";
inline constexpr std::string_view kPageLineEnd = "\r\n";
// The page file: the template's name, six characters that make it unique, this suffix.
inline constexpr std::string_view kPageFileSuffix = ".TMP";
// "Creating directory (/myip)", "Putting HTML file (myip.html)".
inline constexpr const char* kFtpStepLineFormat = "%s (%s)";

// The CONFIG section, as the engine loaded it.
struct FtpSettings {
    std::string server;  // "host" or "host:port"
    std::string user;
    std::string password;
    std::string dir;                   // empty: stay in the login directory
    std::string owner;                 // #OWNER#
    std::string file;                  // empty: connect, send nothing
    int security = kFtpSecurityPlain;  // CONFIG/FTPSECURITY
    bool complete() const { return !server.empty() && !user.empty() && !password.empty(); }
};

struct IpPageValues {
    std::string oldAddress;
    std::string newAddress;
    std::string dateTime;
    std::string owner;
};

// The page from the template text: one line per template line (CR LF or LF), each ended by
// CR LF, the last one too; the inserted values are not escaped (the template is the user's HTML).
std::string fillIpPage(std::string_view templateText, const IpPageValues& values);
std::string pageDateTime(const CalendarTime& t);

// CFtpUploadJob: owned by its worker.
struct FtpUploadJob {
    std::string server;  // "host" or "host:port", as the mail server (splitHostPort)
    std::string user;
    SecretText password;
    std::filesystem::path checksPath;
    std::string remoteFile;
    std::filesystem::path localFile;  // the page file of this run, deleted by the worker
    MailSettings mail;
    std::string remoteDir;
    int language = 1;
    WaitForLinkFn waitForLink;
    int security = kFtpSecurityPlain;
};

struct FtpUploadServices {
    Ftp& ftp;
    MonitorMessages& messages;
    FailureAlertHook sendAlert;  // empty: no alert mail
};

// FtpUploadThread: on the calling thread. Logs each step, writes CHECKS/FTPUPDATE and
// NETWORK/FTPERROR, hands a failed connection, a directory that cannot be entered (nothing is
// stored then, not even in the login directory) or a refused upload to the alert hook (a run
// counts as successful only when the page reached the server, or when there is no FILE to put),
// and deletes the page file whatever happened (also after a stop request, which ends it
// without reporting more).
void FtpUploadThread(std::unique_ptr<FtpUploadJob> job, const FtpUploadServices& services, std::stop_token stop);

// What PublishIpPage takes from the engine.
struct IpPageContext {
    const Clock& clock;
    FtpSettings ftp;
    MailSettings mail;
    std::filesystem::path templatePath;  // appDir / Quibnet.HTML
    std::filesystem::path checksPath;
    std::string previousAddress;
    std::string currentAddress;
    int language = 1;
    WaitForLinkFn waitForLink;
};

class IpPagePublisher {
public:
    explicit IpPagePublisher(FtpUploadServices services) : services_(std::move(services)) {}
    ~IpPagePublisher() = default;  // stops and joins the workers still running
    IpPagePublisher(const IpPagePublisher&) = delete;
    IpPagePublisher& operator=(const IpPagePublisher&) = delete;

    // Fills the template into a new page file and starts its upload. Nothing (no file, no line)
    // when the FTP settings are incomplete or the template is missing or cannot be read, or the
    // page file cannot be written.
    void PublishIpPage(const IpPageContext& context);
    // Starts the upload of pageFile when the FTP settings are complete; otherwise deletes it.
    void StartFtpUpload(const IpPageContext& context, const std::filesystem::path& pageFile);

    std::size_t running() const { return workers_.running(); }
    void stopAll() { workers_.stopAll(); }

private:
    FtpUploadServices services_;
    WorkerSet workers_;  // last: the workers end before the services go
};

}  // namespace quibnet
