#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/MonitorMessages.h"
#include "base/SecretSettings.h"
#include "notify/NotifyCommon.h"
#include "platform/Http.h"
#include "platform/SecretText.h"

namespace quibnet {

// Dynamic DNS: one update request per configured account (DynDNS, No-IP) on each change of the
// public address, each on a worker of its own.
//
// The update host of each service is a setting holding scheme, host and optional port
// ("https://members.dyndns.org"; "http://members.dyndns.org:8245" gives the legacy form); the
// protocol's path and query follow it. The account goes as HTTP basic authentication, never
// inside the URL. Values put into a query are percent-encoded, so a '&' or '#' in a setting can
// neither add a parameter nor cut the query.

// The protocols' paths and parameters.
inline constexpr std::string_view kDynDnsPath = "/nic/update?system=dyndns&hostname=";
inline constexpr std::string_view kDynDnsMyIp = "&myip=";
inline constexpr std::string_view kDynDnsMx = "&mx=";
inline constexpr std::string_view kNoIpPath = "/update.php?username=";
inline constexpr std::string_view kNoIpPass = "&pass=";
inline constexpr std::string_view kNoIpHost = "&host=";
inline constexpr std::string_view kNoIpIp = "&ip=";
// WILDCARD 0, 1, 2; BACKMX and OFFLINE 0, 1. Any other value sends nothing for that option.
inline constexpr std::string_view kDynDnsWildcard[] = {"&wildcard=OFF", "&wildcard=ON", "&wildcard=NOCHG"};
inline constexpr std::string_view kDynDnsBackMx[] = {"&backmx=NO", "&backmx=YES"};
inline constexpr std::string_view kDynDnsOffline[] = {"&offline=NO", "&offline=YES"};

// The first words of an answer that mean the update was taken.
inline constexpr std::string_view kDnsAnswerGood = "good";
inline constexpr std::string_view kDnsAnswerNoChange = "nochg";
// The failure text of an answer code: "badauth (user name or password refused)".
inline constexpr const char* kDnsAnswerFailureFormat = "%s (%s)";
// Longest answer code quoted in a failure text: a longer first word is not a code.
inline constexpr std::size_t kDnsAnswerCodeMaxChars = 40;

// DNS section of the settings file.
struct DynDnsSettings {
    std::string updateUrl;  // DNS/UPDATEURL
    std::string user;
    SecretText password;
    std::string host;  // one name, or several as the service takes them in "hostname"
    int wildcard = 0;
    std::string mx;  // empty: neither mx nor backmx is sent
    int backMx = 0;
    int offline = 0;
    bool complete() const { return !user.empty() && !password.empty() && !host.empty(); }
};

// NOIP section of the settings file.
struct NoIpSettings {
    std::string updateUrl;  // NOIP/UPDATEURL
    std::string user;
    SecretText password;
    std::string host;
    bool complete() const { return !user.empty() && !password.empty() && !host.empty(); }
};

// Read from the settings file at each update (passwords through the secret settings).
DynDnsSettings readDynDnsSettings(const std::filesystem::path& settingsIni, const SecretSettings& secrets);
NoIpSettings readNoIpSettings(const std::filesystem::path& settingsIni, const SecretSettings& secrets);

// One update request, ready to send.
struct DnsRequest {
    HttpRequest http;             // the URL with its query, and the account as basic credentials
    std::string loggedUrl;        // the URL as the event list shows it: every password as asterisks
    std::vector<TextMask> masks;  // what no event line or record may show of the request
};

// RFC 3986 percent-encoding of everything but the unreserved characters (A-Z a-z 0-9 - . _ ~).
std::string percentEncode(std::string_view text);

// The pure request builders.
DnsRequest buildDynDnsRequest(const DynDnsSettings& settings, std::string_view address);
DnsRequest buildNoIpRequest(const NoIpSettings& settings, std::string_view address);

// The judgement of an answer: a success only for a 2xx status whose every line (one per host name
// of the request) starts with "good" or "nochg". Otherwise the error says why, in the language: the service's code with
// its meaning, "HTTP 500 (server error)", or what the body was instead (empty, an HTML page, unrecognised).
struct DnsVerdict {
    bool success = false;
    std::string error;
};
DnsVerdict judgeDnsAnswer(const HttpResponse& response, int language);

// The status records of one address change, whose DynDNS and No-IP requests run side by side:
// CHECKS/HTTPUPDATE becomes "1" only when the last of them has succeeded and none failed, "0" at
// the first failure; NETWORK/HTTPERROR keeps the first failure's text, whatever finishes after it.
// Shared by the change's workers.
class DnsChangeOutcome {
public:
    DnsChangeOutcome(std::filesystem::path checksPath, std::size_t requests);
    void succeeded();
    void failed(const std::string& error);

private:
    std::mutex mutex_;
    std::filesystem::path checksPath_;
    std::size_t pending_;
    bool failed_ = false;
};

// CDnsUpdateJob: the copies one update needs, owned by its worker.
struct DnsUpdateJob {
    std::string host;
    HttpRequest request;
    std::vector<TextMask> masks;
    std::filesystem::path checksPath;
    MailSettings mail;
    std::string answerLabel;  // written before each line of the answer
    int language = 1;
    WaitForLinkFn waitForLink;
    std::shared_ptr<DnsChangeOutcome> outcome;  // empty: the request is a change of its own
};

// What the workers report to and go on line with; outlives every worker.
struct DnsUpdateServices {
    Http& http;
    MonitorMessages& messages;
    FailureAlertHook sendAlert;  // empty: no alert mail
};

// DnsUpdateThread: on the calling thread. Logs each step, writes CHECKS/HTTPUPDATE and
// NETWORK/HTTPERROR, and hands a failure to the alert hook. A stop request, or an engine that no
// longer takes lines, ends it without writing or reporting anything more.
void DnsUpdateThread(std::unique_ptr<DnsUpdateJob> job, const DnsUpdateServices& services, std::stop_token stop);

// What UpdateDynDns takes from the engine.
struct DnsUpdateContext {
    std::filesystem::path settingsIni;
    std::filesystem::path checksPath;
    const SecretSettings& secrets;
    std::string currentAddress;
    int language = 1;
    MailSettings mail;
    WaitForLinkFn waitForLink;
    std::function<void(std::string_view)> addLogLine;  // AddLogLine on the engine thread
};

// The engine's side: UpdateDynDns and StartDnsUpdate, and the workers they start.
class DynDnsUpdater {
public:
    explicit DynDnsUpdater(DnsUpdateServices services) : services_(std::move(services)) {}
    // Stops and joins the workers still running.
    ~DynDnsUpdater() = default;
    DynDnsUpdater(const DynDnsUpdater&) = delete;
    DynDnsUpdater& operator=(const DynDnsUpdater&) = delete;

    // Reads both accounts and starts the update of each complete one: DynDNS first, then No-IP.
    void UpdateDynDns(const DnsUpdateContext& context);
    // Starts one worker, unless the account (basic credentials) or the host is empty. Its records
    // go through outcome, shared with the other requests of the same change (empty: its own).
    void StartDnsUpdate(DnsRequest request, const std::string& host, const std::string& answerLabel,
                        const DnsUpdateContext& context, std::shared_ptr<DnsChangeOutcome> outcome = nullptr);

    std::size_t running() const { return workers_.running(); }
    void stopAll() { workers_.stopAll(); }

private:
    DnsUpdateServices services_;
    WorkerSet workers_;  // last: the workers end before the services go
};

}  // namespace quibnet
