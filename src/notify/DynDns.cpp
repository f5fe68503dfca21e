/*
 * Reports a changed address to the DynDNS and No-IP services. UpdateDynDns reads both accounts,
 * builds a request for each complete one, logs its masked URL and hands it to a worker as a job
 * that owns its data. On the worker, DnsUpdateThread waits for the link, sends the request, has
 * judgeDnsAnswer read the reply and reports to the DnsChangeOutcome that the jobs of one change
 * share. That outcome is the one state both workers touch, so it has a lock of its own.
 */
#include "notify/DynDns.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <utility>

#include "base/FormatText.h"
#include "base/SettingsKeys.h"
#include "base/StringTable.h"

namespace quibnet {
namespace {

// The option text of an index, nothing for an index outside the table (a hand-edited value).
template <std::size_t N>
std::string_view optionText(const std::string_view (&texts)[N], int index) {
    // The sign is tested first: cast to size_t, a negative index would turn into a huge number.
    return index >= 0 && static_cast<std::size_t>(index) < N ? texts[index] : std::string_view();
}

// The update host as scheme://host[:port], without the slashes that end it: the protocol's path
// starts with its own.
std::string updateBase(std::string_view updateUrl) {
    while (!updateUrl.empty() && updateUrl.back() == '/') {
        updateUrl.remove_suffix(1);
    }
    return std::string(updateUrl);
}

// An empty value counts as unset: the service's default host.
std::string updateUrlSetting(const std::filesystem::path& settingsIni, const keys::Key& key) {
    std::string value = keys::readText(settingsIni, key);
    return value.empty() ? std::string(key.defaultText) : value;
}

// A fixed ASCII list, independent of the locale; bytes of multi-byte UTF-8 characters are never
// blank.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Returns a view into the text, so it lives no longer than the text does; it is empty when there
// are only blanks. " nohost x" gives "nohost".
std::string_view firstWord(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size() && isBlank(text[start])) {
        ++start;
    }
    std::size_t end = start;
    while (end < text.size() && !isBlank(text[end])) {
        ++end;
    }
    return text.substr(start, end - start);
}

struct AnswerCode {
    std::string_view code;
    StringId meaning;
};

// The refusals of the dyndns2 protocol, which No-IP answers with too.
constexpr std::array kFailureCodes = {
    AnswerCode{"badauth", str::kDnsAnswerBadAuth},   AnswerCode{"!donator", str::kDnsAnswerNotDonator},
    AnswerCode{"notfqdn", str::kDnsAnswerNotFqdn},   AnswerCode{"nohost", str::kDnsAnswerNoHost},
    AnswerCode{"numhost", str::kDnsAnswerNumHost},   AnswerCode{"abuse", str::kDnsAnswerAbuse},
    AnswerCode{"badagent", str::kDnsAnswerBadAgent}, AnswerCode{"dnserr", str::kDnsAnswerDnsError},
    AnswerCode{"911", str::kDnsAnswerServiceDown},
};

// The first kDnsAnswerCodeMaxChars bytes of an unknown word, cut before a UTF-8 continuation
// byte, each control character shown as '?' (a NUL would end the failure text early).
std::string quotedCode(std::string_view word) {
    std::size_t n = word.size();
    if (n > kDnsAnswerCodeMaxChars) {
        n = kDnsAnswerCodeMaxChars;
        // word[n] is the first byte left out. While it is a continuation byte the cut would split
        // a character, so n moves back to that character's lead byte and the whole character is
        // dropped.
        while (n > 0 && (static_cast<unsigned char>(word[n]) & 0xC0) == 0x80) {
            --n;
        }
    }
    std::string code(word.substr(0, n));
    // The unsigned parameter matters: as a signed char, bytes from 0x80 up would be negative, pass
    // the < 0x20 test and spoil UTF-8 text.
    std::replace_if(
        code.begin(), code.end(), [](unsigned char c) { return c < 0x20 || c == 0x7F; }, '?');
    return code;
}

}  // namespace

// The password comes through the secret settings, unlike the plain values around it. The numbers
// are taken as they stand; optionText checks their range when the URL is built.
DynDnsSettings readDynDnsSettings(const std::filesystem::path& settingsIni, const SecretSettings& secrets) {
    DynDnsSettings s;
    s.updateUrl = updateUrlSetting(settingsIni, keys::kDnsUpdateUrl);
    s.user = keys::readText(settingsIni, keys::kDnsUser);
    s.password = secrets.ReadSecretSetting(keys::kDnsPwd.section, keys::kDnsPwd.name);
    s.host = keys::readText(settingsIni, keys::kDnsHost);
    s.wildcard = keys::readNumber(settingsIni, keys::kDnsWildcard);
    s.mx = keys::readText(settingsIni, keys::kDnsMx);
    s.backMx = keys::readNumber(settingsIni, keys::kDnsBackMx);
    s.offline = keys::readNumber(settingsIni, keys::kDnsOffline);
    return s;
}

NoIpSettings readNoIpSettings(const std::filesystem::path& settingsIni, const SecretSettings& secrets) {
    NoIpSettings s;
    s.updateUrl = updateUrlSetting(settingsIni, keys::kNoIpUpdateUrl);
    s.user = keys::readText(settingsIni, keys::kNoIpUser);
    s.password = secrets.ReadSecretSetting(keys::kNoIpPwd.section, keys::kNoIpPwd.name);
    s.host = keys::readText(settingsIni, keys::kNoIpHost);
    return s;
}

// Encodes one component, not a whole URL, as '/', ':' and '&' are escaped too. It works byte by
// byte: "a é" becomes "a%20%C3%A9".
std::string percentEncode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Needed for the table lookups below: a negative char shifted right would give a negative
        // index into kHex.
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                                byte == '~';
        if (unreserved) {
            out += c;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        }
    }
    return out;
}

// The password travels only in the basic authentication fields, not in the URL built here, so this
// request adds no text mask, unlike the No-IP one.
DnsRequest buildDynDnsRequest(const DynDnsSettings& settings, std::string_view address) {
    std::string url = updateBase(settings.updateUrl);
    url += kDynDnsPath;
    url += percentEncode(settings.host);
    url += kDynDnsMyIp;
    url += percentEncode(address);
    url += optionText(kDynDnsWildcard, settings.wildcard);
    // The backup option belongs to the mail exchanger and is left out when none is set, whatever
    // backMx holds.
    if (!settings.mx.empty()) {
        url += kDynDnsMx;
        url += percentEncode(settings.mx);
        url += optionText(kDynDnsBackMx, settings.backMx);
    }
    url += optionText(kDynDnsOffline, settings.offline);

    DnsRequest request;
    // Must come before the move on the next line, which gives the URL away.
    request.loggedUrl = maskUrlPassword(url);
    request.http.url = std::move(url);
    request.http.basicUser = settings.user;
    request.http.basicPassword = settings.password;
    return request;
}

// Here the password is part of the URL as well as of the basic authentication. Head and tail are
// built once, so the sent and the logged URL share everything around the password part.
DnsRequest buildNoIpRequest(const NoIpSettings& settings, std::string_view address) {
    const std::string head = updateBase(settings.updateUrl) + std::string(kNoIpPath) + percentEncode(settings.user);
    std::string tail(kNoIpHost);
    tail += percentEncode(settings.host);
    tail += kNoIpIp;
    tail += percentEncode(address);

    const std::string pass = std::string(kNoIpPass) + percentEncode(settings.password);
    const std::string shownPass = std::string(kNoIpPass) + std::string(kMaskedSecret);

    DnsRequest request;
    request.loggedUrl = maskUrlPassword(head + shownPass + tail);
    request.http.url = head + pass + tail;
    request.http.basicUser = settings.user;
    request.http.basicPassword = settings.password;
    // The mask holds the password as encoded in the URL, because that is the form an error text
    // quoting the URL would contain; DnsUpdateThread applies it through recordText.
    request.masks.push_back(TextMask{pass, shownPass});
    return request;
}

// Checks run from the outside in: HTTP status, an empty body, an HTML page, then the codes line by
// line. The first check that fails decides the error text.
DnsVerdict judgeDnsAnswer(const HttpResponse& response, int language) {
    if (!isHttpSuccess(response.status)) {
        return DnsVerdict{false, httpStatusText(response.status, language)};
    }
    const std::string_view word = firstWord(response.body);
    if (word.empty()) {
        return DnsVerdict{false, tr(str::kDnsAnswerEmpty, language)};
    }
    if (word.front() == '<') {
        return DnsVerdict{false, tr(str::kDnsAnswerHtml, language)};
    }
    // One line per host name of the request, in its order: a refusal on any line refuses the
    // request, whatever the lines before it said.
    std::string_view rest = response.body;
    while (!rest.empty()) {
        const std::size_t lf = rest.find('\n');
        const std::string_view line = rest.substr(0, lf);
        rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
        const std::string_view code = firstWord(line);
        if (code.empty() || code == kDnsAnswerGood || code == kDnsAnswerNoChange) {
            continue;
        }
        // A code missing from the table is still a refusal; only its explanation is generic.
        StringId meaning = str::kDnsAnswerUnknown;
        for (const AnswerCode& known : kFailureCodes) {
            if (code == known.code) {
                meaning = known.meaning;
            }
        }
        return DnsVerdict{false,
                          formatText(kDnsAnswerFailureFormat, quotedCode(code).c_str(), tr(meaning, language).c_str())};
    }
    return DnsVerdict{true, {}};
}

// The number of requests has to be final here, as success is written only when the count reaches
// zero.
DnsChangeOutcome::DnsChangeOutcome(std::filesystem::path checksPath, std::size_t requests)
    : checksPath_(std::move(checksPath)), pending_(requests) {}

// With two requests, the first success only lowers the count to 1 and writes nothing; the second
// writes the good result, provided neither failed.
void DnsChangeOutcome::succeeded() {
    const std::lock_guard lock(mutex_);
    pending_ = pending_ > 0 ? pending_ - 1 : 0;
    if (pending_ == 0 && !failed_) {
        (void)keys::write(checksPath_, keys::kCheckHttpUpdate, "1");
        (void)keys::write(checksPath_, keys::kCheckHttpError, keys::kCheckOk);
    }
}

// A failure is written at once, without waiting for the other request. The first error text stays,
// and failed_ keeps a later success from overwriting it.
void DnsChangeOutcome::failed(const std::string& error) {
    const std::lock_guard lock(mutex_);
    pending_ = pending_ > 0 ? pending_ - 1 : 0;
    if (!failed_) {
        failed_ = true;
        (void)keys::write(checksPath_, keys::kCheckHttpError, error);
    }
    (void)keys::write(checksPath_, keys::kCheckHttpUpdate, "0");
}

// Runs on a worker thread and owns the job. The services are only referenced and must outlive the
// call. A missing job or an empty host ends it with nothing logged or recorded.
void DnsUpdateThread(std::unique_ptr<DnsUpdateJob> job, const DnsUpdateServices& services, std::stop_token stop) {
    if (!job || job->host.empty()) {
        return;
    }
    const int language = job->language;
    // A job without a shared outcome counts as a change of one request.
    const std::shared_ptr<DnsChangeOutcome> outcome =
        job->outcome ? job->outcome : std::make_shared<DnsChangeOutcome>(job->checksPath, 1);
    // A line the engine refuses means it is going: nothing more is reported or recorded.
    const auto say = [&](std::string_view text) { return services.messages.logLine(text); };
    const auto sayText = [&](StringId id) { return say(tr(id, language)); };

    if (!sayText(str::kHttpConnectionAttempt)) {
        return;
    }
    if (job->waitForLink) {
        job->waitForLink(stop);
    }
    // The wait may have ended because of the stop rather than a working link, so no request goes
    // out then.
    if (stop.stop_requested()) {
        return;
    }
    const Result<HttpResponse> answer = services.http.get(job->request, stop);
    if (stop.stop_requested()) {
        return;  // the transfer was cut short: that is no answer of the service
    }

    // Stays empty on success; after the branches it tells whether an alert is due, and carries its
    // text.
    std::optional<std::string> error;
    if (!answer) {
        // Masked once here, so the record, the event line and the alert all get the same text
        // without the password.
        error = recordText(answer.error().text, job->masks);
        // Recorded before the lines are logged, so the failure is kept even if the engine refuses
        // them.
        outcome->failed(*error);
        if (!sayText(str::kHttpUpdateFailed) || !say(*error)) {
            return;
        }
    } else {
        if (!sayText(str::kHttpReadingResponse)) {
            return;
        }
        for (const std::string& line : labelledAnswerLines(answer->body, job->answerLabel, language)) {
            if (!say(line)) {
                return;
            }
        }
        if (!sayText(str::kHttpUpdateTerminated)) {
            return;
        }
        const DnsVerdict verdict = judgeDnsAnswer(*answer, language);
        // The reverse order of a failure: if the engine refuses the success line, no success is
        // recorded.
        if (verdict.success) {
            if (!sayText(str::kHttpUpdateSuccessful)) {
                return;
            }
            outcome->succeeded();
        } else {
            error = recordText(verdict.error, job->masks);
            outcome->failed(*error);
            if (!sayText(str::kHttpUpdateFailed) || !say(*error)) {
                return;
            }
        }
    }

    if (error) {
        if (!sayText(str::kHttpUpdateFailed)) {
            return;
        }
        // Each failed request sends its own alert, so one change can cause two. An unset sendAlert
        // skips it.
        if (services.sendAlert) {
            const std::string subject = tr(str::kHttpUpdateFailed, language);
            services.sendAlert(FailureAlert{job->mail, subject, *error, language}, stop);
        }
    }
}

void DynDnsUpdater::UpdateDynDns(const DnsUpdateContext& context) {
    const DynDnsSettings dynDns = readDynDnsSettings(context.settingsIni, context.secrets);
    const NoIpSettings noIp = readNoIpSettings(context.settingsIni, context.secrets);
    // Both requests of this change share one outcome: neither may hide the other's failure.
    const std::size_t requests = (dynDns.complete() ? 1U : 0U) + (noIp.complete() ? 1U : 0U);
    const auto outcome = std::make_shared<DnsChangeOutcome>(context.checksPath, requests);
    if (dynDns.complete()) {
        DnsRequest request = buildDynDnsRequest(dynDns, context.currentAddress);
        context.addLogLine(tr(str::kHttpConnectionAttempt, context.language));
        // Logged before the request is moved into StartDnsUpdate.
        context.addLogLine(request.loggedUrl);
        StartDnsUpdate(std::move(request), dynDns.host, tr(str::kDynDnsAnswer, context.language), context, outcome);
    }
    if (noIp.complete()) {
        DnsRequest request = buildNoIpRequest(noIp, context.currentAddress);
        context.addLogLine(tr(str::kHttpConnectionAttempt, context.language));
        context.addLogLine(request.loggedUrl);
        StartDnsUpdate(std::move(request), noIp.host, tr(str::kNoIpAnswer, context.language), context, outcome);
    }
}

// Moves the request into a job and returns without waiting for the answer. Without a user, a
// password and a host nothing starts, and the outcome is not told.
void DynDnsUpdater::StartDnsUpdate(DnsRequest request, const std::string& host, const std::string& answerLabel,
                                   const DnsUpdateContext& context, std::shared_ptr<DnsChangeOutcome> outcome) {
    const bool account = request.http.basicUser && !request.http.basicUser->empty() && request.http.basicPassword &&
                         !request.http.basicPassword->empty();
    if (!account || host.empty()) {
        return;
    }
    // The job carries all the thread needs of the context, which the lambda below does not
    // capture.
    auto job = std::make_unique<DnsUpdateJob>();
    job->host = host;
    job->request = std::move(request.http);
    job->masks = std::move(request.masks);
    job->checksPath = context.checksPath;
    job->mail = context.mail;
    job->answerLabel = answerLabel;
    job->language = context.language;
    job->waitForLink = context.waitForLink;
    job->outcome = std::move(outcome);
    // The lambda owns the job, so it can be moved but not copied, and it is mutable because
    // running it gives the job away. It reaches services_ through this: the updater must outlive
    // its workers.
    workers_.start([this, job = std::move(job)](std::stop_token stop) mutable {
        DnsUpdateThread(std::move(job), services_, std::move(stop));
    });
}

}  // namespace quibnet
