/*
 * Fetches three pages of the web service, one worker for each request, and turns each result into
 * event lines and a return value. A worker writes its opening line, then calls fetchPage, which
 * builds the address, waits for the link and sends the request. fetchPage reports its own
 * failures, so the worker only has to judge an answer that did arrive. A stop request or a refused
 * event line ends the work early. The workers share the client's services and the atomic user
 * count, so both must outlive them.
 */
#include "notify/WebServiceClient.h"

#include <optional>
#include <utility>
#include <vector>

#include "base/FormatText.h"
#include "base/StringTable.h"
#include "notify/WebService.h"

namespace quibnet {
namespace {

// Answered means that some HTTP response came back, a 404 or 500 included, so callers still have
// to check the status. Failed means the failure line is already written and must not be repeated.
// Stopped tells the caller to leave without writing anything more.
enum class Fetch { Answered, Failed, Stopped };

struct Fetched {
    Fetch outcome = Fetch::Failed;
    HttpResponse response;
};

// One worker's event lines in its language; each says false once the engine is going.
class Reporter {
public:
    Reporter(MonitorMessages& messages, int language) : messages_(messages), language_(language) {}

    bool say(std::string_view text) const { return messages_.logLine(text); }
    bool sayText(StringId id) const { return say(tr(id, language_)); }
    // "Version check failed: HTTP 500 (server error)".
    bool sayFailure(StringId failure, std::string_view detail) const { return say(trWith(failure, language_, detail)); }
    // A status other than 2xx by its meaning, a 2xx answer that is not what the page gives by notIt.
    bool sayBadAnswer(StringId failure, StringId notIt, long status) const {
        // The text of notIt is itself a format that takes the status: a 200 with an unusable body
        // puts 200 into that text, while a 404 never reaches it and gets httpStatusText instead.
        const std::string detail = isHttpSuccess(status) ? formatText(tr(notIt, language_).c_str(), status)
                                                         : httpStatusText(status, language_);
        return sayFailure(failure, detail);
    }
    int language() const { return language_; }

private:
    MonitorMessages& messages_;
    int language_;
};

// The page below WEBSERVICE, once the link is up. Every failure has its line already.
Fetched fetchPage(const WebServiceJob& job, const WebServiceServices& services, const Reporter& report,
                  std::string_view path, StringId failure, std::stop_token stop) {
    // An address that cannot be built is reported before the wait for the link, since no
    // connection would help it.
    const std::optional<std::string> url = addressUnder(job.serviceBase, path);
    if (!url) {
        const std::string invalid =
            trWith(str::kInvalidServerAddress, report.language(), recordText(maskUrlPassword(job.serviceBase)));
        return Fetched{report.sayFailure(failure, invalid) ? Fetch::Failed : Fetch::Stopped, {}};
    }
    // An empty waitForLink means the request goes out at once. The wait's own result is not used;
    // the stop token checked next decides whether to go on.
    if (job.waitForLink) {
        job.waitForLink(stop);
    }
    if (stop.stop_requested()) {
        return Fetched{Fetch::Stopped, {}};
    }
    HttpRequest request;
    request.url = *url;
    Result<HttpResponse> answer = services.http.get(request, stop);
    // Checked before the answer is looked at, so that a request broken off by the stop is not
    // reported as a failure. An answer that arrives together with the stop is dropped too.
    if (stop.stop_requested()) {
        return Fetched{Fetch::Stopped, {}};
    }
    if (!answer) {
        // The library's text may quote the address (or one it was sent on to, below the same
        // base), whose user information may hold a password.
        const std::vector<TextMask> masks = {TextMask{*url, maskUrlPassword(*url)},
                                             TextMask{job.serviceBase, maskUrlPassword(job.serviceBase)}};
        return Fetched{
            report.sayFailure(failure, recordText(answer.error().text, masks)) ? Fetch::Failed : Fetch::Stopped, {}};
    }
    return Fetched{Fetch::Answered, std::move(*answer)};
}

}  // namespace

// Takes over the job, and a null one gives Stopped without a line. Each line on the way is also a
// check that the engine is still there: when one is refused the result becomes Stopped, whatever
// the check had found by then.
VersionOutcome GetVersionThread(std::unique_ptr<WebServiceJob> job, const WebServiceServices& services,
                                std::stop_token stop) {
    if (!job) {
        return VersionOutcome::Stopped;
    }
    const Reporter report(services.messages, job->language);
    if (!report.sayText(str::kGettingLatestVersion)) {
        return VersionOutcome::Stopped;
    }
    const Fetched fetched = fetchPage(*job, services, report, kGetVersionPath, str::kVersionCheckFailed, stop);
    if (fetched.outcome != Fetch::Answered) {
        return fetched.outcome == Fetch::Failed ? VersionOutcome::Failed : VersionOutcome::Stopped;
    }
    // No version leads to one failure line, whose wording depends on the status: a 500 is
    // described by its meaning, a 200 by kAnswerNotVersion.
    const std::optional<std::string> latest = versionOf(fetched.response);
    if (!latest) {
        return report.sayBadAnswer(str::kVersionCheckFailed, str::kAnswerNotVersion, fetched.response.status)
                   ? VersionOutcome::Failed
                   : VersionOutcome::Stopped;
    }
    const std::string latestLine =
        formatText(kLatestVersionLineFormat, tr(str::kLatestVersion, report.language()).c_str(), latest->c_str());
    // Written before the comparison, so the latest version is shown whether or not it turns out to
    // be ours.
    if (!report.say(latestLine)) {
        return VersionOutcome::Stopped;
    }
    // Exact and case-sensitive: any other text is offered, an older one too, since the service
    // knows better which version users should have.
    if (*latest == kOwnVersion) {
        return report.sayText(str::kAlreadyLatestVersion) ? VersionOutcome::UpToDate : VersionOutcome::Stopped;
    }
    // An empty site base and one that addressUnder refuses end the same way, in NoSite with the
    // new version named in the line.
    const std::optional<std::string> download =
        job->siteBase.empty() ? std::nullopt : addressUnder(job->siteBase, kUpgradePath);
    if (!download) {
        return report.say(trWith(str::kNewerVersionNoSite, report.language(), *latest)) ? VersionOutcome::NoSite
                                                                                        : VersionOutcome::Stopped;
    }
    // Blocks this worker until the question is dealt with. The call returns nothing, so Offered
    // does not tell a Yes from a No, and it is also the outcome when offerDownload is empty.
    if (services.offerDownload) {
        services.offerDownload(formatText(kDownloadQuestionFormat,
                                          tr(str::kNewerVersionAvailable, report.language()).c_str(), latest->c_str()),
                               *download, stop);
    }
    return stop.stop_requested() ? VersionOutcome::Stopped : VersionOutcome::Offered;
}

bool GetUsersThread(std::unique_ptr<WebServiceJob> job, const WebServiceServices& services,
                    std::atomic<std::uint32_t>& registeredUsers, std::stop_token stop) {
    if (!job) {
        return false;
    }
    const Reporter report(services.messages, job->language);
    if (!report.sayText(str::kGettingRegisteredUsers)) {
        return false;
    }
    const Fetched fetched = fetchPage(*job, services, report, kGetUsersPath, str::kUserCountFailed, stop);
    // Only Stopped leaves here. A failed fetch goes on to the count line, which then shows the
    // earlier count.
    if (fetched.outcome == Fetch::Stopped) {
        return false;
    }
    // Kept apart from the count, because an old count can still be shown after a failure. With 120
    // stored and a 500 answered, the failure line is followed by the line with 120, and the result
    // is false.
    bool read = false;
    if (fetched.outcome == Fetch::Answered) {
        if (const std::optional<std::uint32_t> count = userCountOf(fetched.response)) {
            // Atomic because registeredUsers() may read the count on the engine thread while this
            // worker stores it.
            registeredUsers.store(*count);
            read = true;
        } else if (!report.sayBadAnswer(str::kUserCountFailed, str::kAnswerNotUserCount, fetched.response.status)) {
            return false;
        }
    }
    // The count as it is now: the one just read, or the last one read (0 before any).
    (void)report.say(formatText(kUserCountLineFormat, static_cast<unsigned>(registeredUsers.load()),
                                tr(str::kRegisteredUsers, report.language()).c_str()));
    return read;
}

bool AddUserThread(std::unique_ptr<WebServiceJob> job, const WebServiceServices& services, std::stop_token stop) {
    if (!job) {
        return false;
    }
    const Reporter report(services.messages, job->language);
    if (!report.sayText(str::kIncrementingDailyUsers)) {
        return false;
    }
    const Fetched fetched = fetchPage(*job, services, report, kAddUserPath, str::kAddUserFailed, stop);
    if (fetched.outcome == Fetch::Stopped) {
        return false;
    }
    // The answer's text means nothing to us, but a refusal or a server error did not count.
    bool counted = fetched.outcome == Fetch::Answered;
    // Only an answered request is tested here, since a transport failure already has its line from
    // fetchPage. A 503 therefore clears counted and writes one line, and both cases go on to the
    // closing line.
    if (counted && !isHttpSuccess(fetched.response.status)) {
        counted = false;
        if (!report.sayFailure(str::kAddUserFailed, httpStatusText(fetched.response.status, report.language()))) {
            return false;
        }
    }
    (void)report.sayText(str::kRegisteredUsers);
    return counted;
}

// The lambda is mutable because it moves the job out when it runs, so it can do its work only
// once. It uses services_ through this, which holds because workers_ is declared last and so is
// destroyed first.
void WebServiceClient::StartVersionCheck(std::unique_ptr<WebServiceJob> job) {
    workers_.start([this, job = std::move(job)](std::stop_token stop) mutable {
        (void)GetVersionThread(std::move(job), services_, std::move(stop));
    });
}

// The worker gets registeredUsers_ itself, not a copy, so a new count is visible through the
// client as soon as it is stored.
void WebServiceClient::StartGetUsers(std::unique_ptr<WebServiceJob> job) {
    workers_.start([this, job = std::move(job)](std::stop_token stop) mutable {
        (void)GetUsersThread(std::move(job), services_, registeredUsers_, std::move(stop));
    });
}

void WebServiceClient::StartAddUser(std::unique_ptr<WebServiceJob> job) {
    workers_.start([this, job = std::move(job)](std::stop_token stop) mutable {
        (void)AddUserThread(std::move(job), services_, std::move(stop));
    });
}

}  // namespace quibnet
