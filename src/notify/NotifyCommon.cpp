#include "notify/NotifyCommon.h"

#include <algorithm>
#include <cstdio>

#include "base/FormatText.h"
#include "base/StringTable.h"
#include "notify/AnswerLog.h"
#include "notify/NotificationPage.h"
#include "tools/TimeoutSocket.h"

namespace quibnet {
namespace {

bool isContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The first maxChars characters of text, never cutting a UTF-8 sequence in two.
std::string_view firstChars(std::string_view text, std::size_t maxChars) {
    std::size_t chars = 0;
    std::size_t i = 0;
    for (; i < text.size(); ++i) {
        if (!isContinuationByte(text[i])) {
            if (chars == maxChars) {
                break;
            }
            ++chars;
        }
    }
    return text.substr(0, i);
}

}  // namespace

std::vector<std::string> labelledAnswerLines(std::string_view body, std::string_view label, int language) {
    // AnswerLogLines ends with the closing line when it cut anything; the answer lines before it
    // are those of the body, up to kAnswerLogLines.
    std::size_t bodyLines = static_cast<std::size_t>(std::count(body.begin(), body.end(), '\n'));
    if (!body.empty() && body.back() != '\n') {
        ++bodyLines;
    }
    const std::size_t shown = std::min(bodyLines, kAnswerLogLines);
    const std::vector<std::string> lines = AnswerLogLines(body, language);
    std::vector<std::string> out;
    out.reserve(2 * lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i < shown && !label.empty()) {
            out.emplace_back(label);
        }
        out.push_back(lines[i]);
    }
    return out;
}

FailureAlertHook mailFailureAlerts(MonitorMessages& messages, const Clock& clock, MainThread& mainThread,
                                   std::function<bool()> askNoAnswer) {
    return [&messages, &clock, &mainThread, ask = std::move(askNoAnswer)](const FailureAlert& alert,
                                                                          std::stop_token stop) {
        const MailContext context{messages, clock, askOnEngineThread(mainThread, ask, stop), stop, alert.language};
        (void)SendAlertMail(context, alert.mail, alert.subject, FailurePage(alert.subject, alert.detail));
    };
}

std::string recordText(std::string_view text, const std::vector<TextMask>& masks) {
    std::string out(text);
    for (const TextMask& mask : masks) {
        out = replaceAll(out, mask.secret, mask.shown);
    }
    std::replace_if(
        out.begin(), out.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; }, ' ');
    // Blanks around it would be lost by the status record anyway.
    std::string_view kept = out;
    while (!kept.empty() && (kept.front() == ' ' || kept.front() == '\t')) {
        kept.remove_prefix(1);
    }
    while (!kept.empty() && (kept.back() == ' ' || kept.back() == '\t')) {
        kept.remove_suffix(1);
    }
    return std::string(firstChars(kept, kRecordMaxChars));
}

std::string maskUrlPassword(std::string_view url) {
    const std::size_t scheme = url.find("://");
    if (scheme == std::string_view::npos) {
        return std::string(url);
    }
    const std::size_t authorityStart = scheme + 3;
    const std::size_t authorityEnd = std::min(url.find_first_of("/?#", authorityStart), url.size());
    const std::string_view authority = url.substr(authorityStart, authorityEnd - authorityStart);
    // The user information ends at the last '@' of the authority (a password may hold an '@').
    const std::size_t at = authority.rfind('@');
    if (at == std::string_view::npos) {
        return std::string(url);
    }
    const std::size_t colon = authority.substr(0, at).find(':');
    if (colon == std::string_view::npos) {
        return std::string(url);
    }
    std::string out(url.substr(0, authorityStart + colon + 1));
    out += kMaskedSecret;
    out += url.substr(authorityStart + at);
    return out;
}

}  // namespace quibnet
