#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "base/MonitorMessages.h"
#include "notify/NotifyCommon.h"
#include "platform/Http.h"

namespace quibnet {

// The version check and the user counter: three requests to the project's web service, each on
// a worker of its own that says what it starts, waits for the link and reports every outcome as
// an event line in the job's language.

// One request, as the engine starts it: copies of what the worker needs.
struct WebServiceJob {
    int language = 1;         // 0 French, 1 English
    std::string serviceBase;  // MISCELLANEOUS/WEBSERVICE, not empty
    std::string siteBase;     // MISCELLANEOUS/WEBSITE: where the version check's download is
    WaitForLinkFn waitForLink;
};

// What the workers use; everything here outlives them.
struct WebServiceServices {
    Http& http;
    MonitorMessages& messages;
    // Asks the download question and opens the download on Yes, on the engine thread, as the
    // other questions are asked; the worker waits for it. Empty: nobody to ask (No).
    std::function<void(const std::string& question, const std::string& address, std::stop_token stop)> offerDownload;
};

enum class VersionOutcome {
    Stopped,   // a stop request, or the engine going
    Failed,    // no answer, or an answer that is not a version: a failure line
    UpToDate,  // the latest version is ours
    Offered,   // another version: the download question was asked
    NoSite,    // another version, but no web site to download it from: said in a line
};

// GetVersionThread: 1508; the link; WEBSERVICE/php/getver.php; "Latest version : X"; then 1478
// when X is exactly our own version, otherwise the download question (any other text, older ones
// too: the comparison is equality). A transport failure, a status other than 2xx and an answer
// whose first line is not a version text are failure lines, and no question.
VersionOutcome GetVersionThread(std::unique_ptr<WebServiceJob> job, const WebServiceServices& services,
                                std::stop_token stop);

// GetUsersThread: 1518; the link; WEBSERVICE/php/getusers.php; the count replaced only by an
// answer that gives one (a failure line otherwise); then "%u registered users" with the count
// as it now is. True when the count was read.
bool GetUsersThread(std::unique_ptr<WebServiceJob> job, const WebServiceServices& services,
                    std::atomic<std::uint32_t>& registeredUsers, std::stop_token stop);

// AddUserThread: 1538; the link; WEBSERVICE/php/adduser.php, the answer not read (a transport
// failure or a status other than 2xx is a failure line); then 1548. True when it was counted.
bool AddUserThread(std::unique_ptr<WebServiceJob> job, const WebServiceServices& services, std::stop_token stop);

// Starts the three workers and owns their threads and the registered-users count (0 at start,
// kept for the engine's life). Used on the engine thread.
class WebServiceClient {
public:
    explicit WebServiceClient(WebServiceServices services) : services_(std::move(services)) {}
    ~WebServiceClient() = default;  // stops and joins the workers still running
    WebServiceClient(const WebServiceClient&) = delete;
    WebServiceClient& operator=(const WebServiceClient&) = delete;

    void StartVersionCheck(std::unique_ptr<WebServiceJob> job);
    void StartGetUsers(std::unique_ptr<WebServiceJob> job);
    void StartAddUser(std::unique_ptr<WebServiceJob> job);

    std::uint32_t registeredUsers() const { return registeredUsers_.load(); }
    std::size_t running() const { return workers_.running(); }
    void stopAll() { workers_.stopAll(); }

private:
    WebServiceServices services_;
    std::atomic<std::uint32_t> registeredUsers_{0};
    WorkerSet workers_;  // last: the workers end before the count and the services go
};

}  // namespace quibnet
