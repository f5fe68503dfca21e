/*
 * Requests each URL of a user-written list with the current address filled in, and reports the
 * outcome as event lines. RunUserUrls checks that the list exists and hands a job to a worker,
 * which reads the whole file, turns it into URLs and works through them in order. Workers share
 * the services, while each job belongs to its own worker. A refused event line or a stop request
 * ends the run; a failed request only leads on to the next URL.
 */
#include "notify/UserUrls.h"

#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>
#include <utility>

#include "base/FormatText.h"
#include "base/StringTable.h"

namespace quibnet {
namespace {

// The whole list, or nullopt when it is missing, unreadable or too large to be one.
std::optional<std::string> readList(const std::filesystem::path& path) {
    // With an error_code the check reports trouble as false instead of throwing on the worker.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::string text;
    char block[4096];
    // The last read usually comes up short and fails the stream, so gcount() keeps its tail: 5000
    // bytes arrive as 4096 and then 904.
    while (in.read(block, sizeof block) || in.gcount() > 0) {
        text.append(block, static_cast<std::size_t>(in.gcount()));
        // Checked per block, so an oversized file costs at most one block beyond the limit; a list
        // of exactly the limit still passes.
        if (text.size() > kUserUrlListMaxBytes) {
            return std::nullopt;
        }
    }
    if (in.bad()) {
        return std::nullopt;
    }
    return text;
}

}  // namespace

std::vector<std::string> userUrls(std::string_view listText, std::string_view newAddress) {
    std::vector<std::string> urls;
    while (!listText.empty()) {
        const std::size_t end = listText.find('\n');
        std::string_view line = listText.substr(0, end);
        listText = end == std::string_view::npos ? std::string_view() : listText.substr(end + 1);
        // The CR goes before the empty test, so a blank CR LF line is skipped too: ";
        // note\r\n\r\nip=#IP#" yields one entry, the last line, even without a line end.
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (line.empty() || line.front() == kUserUrlCommentMark) {
            continue;
        }
        urls.push_back(replaceAll(line, kUserUrlAddressPlaceholder, newAddress));
    }
    return urls;
}

void UserUrlThread(std::unique_ptr<UserUrlJob> job, const UserUrlServices& services, std::stop_token stop) {
    if (!job) {
        return;
    }
    const std::optional<std::string> list = readList(job->listPath);
    if (!list) {
        return;
    }
    const int language = job->language;
    const auto say = [&](std::string_view text) { return services.messages.logLine(text); };
    const auto sayText = [&](StringId id) { return say(tr(id, language)); };

    for (const std::string& url : userUrls(*list, job->newAddress)) {
        // Only the log gets the masked form; the request needs the real password.
        const std::string shownUrl = maskUrlPassword(url);
        if (!say(shownUrl) || !sayText(str::kHttpConnectionAttempt)) {
            return;
        }
        if (job->waitForLink) {
            job->waitForLink(stop);
        }
        // The wait for the link may have ended because of the stop, so no request starts after
        // one.
        if (stop.stop_requested()) {
            return;
        }
        HttpRequest request;
        request.url = url;
        const Result<HttpResponse> answer = services.http.get(request, stop);
        // Tested before the answer is judged, so a request cut short by the stop is not logged as
        // a failed update.
        if (stop.stop_requested()) {
            return;
        }

        bool failed = false;
        if (!answer) {
            failed = true;
            // The error text may quote the URL, so the mask swaps it for the form already shown.
            const std::vector<TextMask> masks = {TextMask{url, shownUrl}};
            if (!sayText(str::kHttpUpdateFailed) || !say(recordText(answer.error().text, masks))) {
                return;
            }
        } else {
            if (!sayText(str::kHttpReadingResponse)) {
                return;
            }
            for (const std::string& line : labelledAnswerLines(answer->body, {}, language)) {
                if (!say(line)) {
                    return;
                }
            }
            if (!sayText(str::kHttpUpdateTerminated)) {
                return;
            }
            if (isHttpSuccess(answer->status)) {
                if (!sayText(str::kHttpUpdateSuccessful)) {
                    return;
                }
            } else {
                failed = true;
                if (!sayText(str::kHttpUpdateFailed) || !say(httpStatusText(answer->status, language))) {
                    return;
                }
            }
        }
        if (failed && !sayText(str::kHttpUpdateFailed)) {
            return;
        }
    }
}

void UserUrlRunner::RunUserUrls(const std::filesystem::path& appDir, const std::string& currentAddress, int language,
                                WaitForLinkFn waitForLink) {
    const std::filesystem::path listPath = appDir / kUserUrlListFileName;
    std::error_code ec;
    if (!std::filesystem::exists(listPath, ec)) {
        return;
    }
    auto job = std::make_unique<UserUrlJob>();
    job->listPath = listPath;
    job->newAddress = currentAddress;
    job->language = language;
    job->waitForLink = std::move(waitForLink);
    // The worker outlives this call, hence the job's own copies of path and address; mutable lets
    // the lambda move the job out.
    workers_.start([this, job = std::move(job)](std::stop_token stop) mutable {
        UserUrlThread(std::move(job), services_, std::move(stop));
    });
}

}  // namespace quibnet
