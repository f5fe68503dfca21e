/*
 * Downloads one tracked page, reduces it to a checksum and a size, and records the result under
 * the page's title in the file. The stored URL is read before the download and compared again
 * after it, so a page removed or given another address meanwhile gets no writes. A stopped check
 * returns before that comparison and writes nothing either.
 */
#include "web/TrackCheck.h"

#include <algorithm>

#include "base/FormatText.h"
#include "base/HttpStatus.h"
#include "base/ProfileStore.h"
#include "base/StringTable.h"
#include "web/MD5.h"
#include "web/TrackedPages.h"

namespace quibnet {
namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::size_t kBytesPerMebibyte = 1024 * 1024;
// Read where a key is missing: a value can never hold a line feed, so this is no stored URL.
constexpr std::string_view kNoValue = "\n";

// The text becomes a one-line value in the file, so line breaks and null characters turn into
// spaces before it is cut to length.
std::string storableError(std::string_view text) {
    std::string out(text);
    std::replace_if(
        out.begin(), out.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; }, ' ');
    return cutToChars(out, kTrackErrorMaxChars);
}

std::string failureText(const Result<HttpResponse>& answer, int language) {
    if (!answer) {
        if (answer.error().code == kHttpErrorTooLarge) {
            return formatText(tr(str::kPageTooLarge, language).c_str(),
                              static_cast<unsigned>(kHttpMaxBodyBytes / kBytesPerMebibyte));
        }
        return answer.error().text;
    }
    return httpStatusText(answer->status, language);
}

std::string urlOf(const std::filesystem::path& file, const std::string& title) {
    return profile::readString(file, title, trackkey::kUrl, kNoValue);
}

// A missing URL reads as kNoValue both times and so counts as unchanged, while one added or
// emptied during the download does not.
bool stillTracked(const std::filesystem::path& file, const std::string& title, const std::string& url) {
    return isTrackedPage(file, title) && urlOf(file, title) == url;
}

}  // namespace

// Each line is hashed and counted as if it ended in CR LF, the last one too: "a\nb" and "a\nb\n"
// both give 6 bytes and the same checksum. A CR already before the LF stays part of the line, so
// "a\r\n" counts 4.
TrackedCopy trackedCopyOf(std::string_view page) {
    CMD5 md5;
    TrackedCopy copy;
    while (!page.empty()) {
        const std::size_t lf = page.find('\n');
        const std::string_view line = page.substr(0, lf);
        md5.update(line);
        md5.update(kCrLf);
        copy.size += line.size() + kCrLf.size();
        // Without a line feed the whole rest is removed; npos + 1 would wrap to 0 and the loop
        // would never end.
        page.remove_prefix(lf == std::string_view::npos ? page.size() : lf + 1);
    }
    copy.checksum = md5.hexDigest();
    if (copy.checksum.empty()) {
        copy.checksum = std::string(kTrackChecksumFailed);
    }
    return copy;
}

TrackCheckOutcome CheckTrackedPage(const std::filesystem::path& file, const std::string& title, int language,
                                   Http& http, const Clock& clock, std::stop_token stop) {
    TrackCheckOutcome outcome;
    const std::string storedUrl = urlOf(file, title);
    // A page without URL (the file's own section) is asked for as such: the library's text says
    // why that fails.
    outcome.url = storedUrl == kNoValue ? std::string() : storedUrl;
    HttpRequest request;
    request.url = outcome.url;
    const Result<HttpResponse> answer = http.get(request, stop);
    // Tested before the answer, since an interrupted download may come back as an error and would
    // then be stored as a failure.
    if (stop.stop_requested()) {
        outcome.kind = TrackCheckOutcome::Kind::Stopped;
        return outcome;
    }

    if (!answer || !isHttpSuccess(answer->status)) {
        outcome.error = storableError(failureText(answer, language));
        if (!stillTracked(file, title, storedUrl)) {
            outcome.kind = TrackCheckOutcome::Kind::Dropped;
            return outcome;
        }
        outcome.kind = TrackCheckOutcome::Kind::Failed;
        // A failure leaves checksum, size and both times alone, so the next success is compared
        // with the last good copy.
        profile::writeString(file, title, trackkey::kErrorMsg, outcome.error);
        profile::writeString(file, title, trackkey::kError, "1");
        return outcome;
    }

    const TrackedCopy copy = trackedCopyOf(answer->body);
    const std::string size = formatText("%u", static_cast<unsigned>(copy.size));
    // The old values have to be read before the writes below replace them, or no change could ever
    // be seen.
    const std::string storedChecksum = profile::readString(file, title, trackkey::kChecksum, "");
    const std::string storedSize = profile::readString(file, title, trackkey::kPageSize, "");
    if (!stillTracked(file, title, storedUrl)) {
        outcome.kind = TrackCheckOutcome::Kind::Dropped;
        return outcome;
    }
    const std::string now = formatText("%u", static_cast<unsigned>(clock.nowSeconds()));
    profile::writeString(file, title, trackkey::kError, "0");
    profile::writeString(file, title, trackkey::kErrorMsg, kTrackOk);
    profile::writeString(file, title, trackkey::kChecksum, copy.checksum);
    profile::writeString(file, title, trackkey::kPageSize, size);
    profile::writeString(file, title, trackkey::kLastCheck, now);
    // Both checksum and size must differ, so an edit that keeps the length is not counted. On a
    // first check both stored values are "", which counts as a change.
    outcome.changed = copy.checksum != storedChecksum && size != storedSize;
    if (outcome.changed) {
        profile::writeString(file, title, trackkey::kLastChange, now);
    }
    return outcome;
}

}  // namespace quibnet
