/*
 * Builds the addresses of web pages and mails from user settings, and extracts a version or a user
 * count from what a page answered. Base and mail addresses are checked before anything is joined
 * to them, and answers pass a status check and then firstLine before their text is judged.
 * Unusable input gives nullopt instead of an error text. The functions keep no state between
 * calls.
 */
#include "notify/WebService.h"

#include <algorithm>
#include <limits>

#include "base/FormatText.h"
#include "base/SettingsKeys.h"
#include "notify/DynDns.h"
#include "notify/NotifyCommon.h"

namespace quibnet {
namespace {

constexpr std::string_view kHttpScheme = "http://";
constexpr std::string_view kHttpsScheme = "https://";
constexpr std::string_view kMailtoScheme = "mailto:";
constexpr std::string_view kSubjectQuery = "?subject=";

// Lowers only the letters of text, so prefix must be given in lower case.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b);
           });
}

bool isControlOrBlank(char c) {
    // Without the cast, a signed char would make UTF-8 bytes negative and count them as control
    // characters.
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7F;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

WebServiceSettings readWebServiceSettings(const std::filesystem::path& settingsIni) {
    // Filled by position: the reads must follow the member order of the struct, since all four are
    // strings and a swap would still compile.
    return WebServiceSettings{
        keys::readText(settingsIni, keys::kMiscWebService), keys::readText(settingsIni, keys::kMiscWebSite),
        keys::readText(settingsIni, keys::kMiscAuthorMail), keys::readText(settingsIni, keys::kMiscListMail)};
}

std::optional<std::string> addressUnder(std::string_view base, std::string_view path) {
    std::size_t schemeLength = 0;
    if (startsWithNoCase(base, kHttpScheme)) {
        schemeLength = kHttpScheme.size();
    } else if (startsWithNoCase(base, kHttpsScheme)) {
        schemeLength = kHttpsScheme.size();
    } else {
        return std::nullopt;
    }
    if (std::any_of(base.begin(), base.end(), [](char c) { return isControlOrBlank(c) || c == '?' || c == '#'; })) {
        return std::nullopt;
    }
    // Stops at the scheme's own slashes, so a base that is only a scheme leaves an empty host for
    // the test below. A base ending in "/q//" with the path "/beta/" ends in "/q/beta/".
    while (base.size() > schemeLength && base.back() == '/') {
        base.remove_suffix(1);
    }
    // Without a further slash find() gives npos; the length stays huge and substr cuts it at the
    // end. A leading ':' or '@' means a port or user part with no host before it.
    const std::string_view authority = base.substr(schemeLength, base.find('/', schemeLength) - schemeLength);
    if (authority.empty() || authority.front() == ':' || authority.front() == '@') {
        return std::nullopt;
    }
    std::string out(base);
    out += path;
    return out;
}

std::optional<std::string> mailtoAddress(std::string_view address, std::string_view subject) {
    // The domain follows the last '@'; a quoted local part may hold one itself.
    const std::size_t at = address.rfind('@');
    if (at == std::string_view::npos || at == 0 || at + 1 == address.size()) {
        return std::nullopt;
    }
    std::string out(kMailtoScheme);
    out += percentEncode(address.substr(0, at));
    out += '@';
    out += percentEncode(address.substr(at + 1));
    out += kSubjectQuery;
    out += percentEncode(subject);
    return out;
}

// The result points into body and is valid only as long as body is; without an LF the whole body
// is the line.
std::string_view firstLine(std::string_view body) {
    std::string_view line = body.substr(0, body.find('\n'));
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    return line;
}

std::optional<std::string> versionOf(const HttpResponse& answer) {
    if (!isHttpSuccess(answer.status)) {
        return std::nullopt;
    }
    const std::string_view line = firstLine(answer.body);
    const bool printable = std::all_of(line.begin(), line.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 0x20 && byte < 0x7F && c != '<';
    });
    // all_of is true for an empty line, so emptiness needs its own test.
    if (line.empty() || line.size() > kMaxVersionChars || !printable) {
        return std::nullopt;
    }
    return std::string(line);
}

std::optional<std::uint32_t> userCountOf(const HttpResponse& answer) {
    if (!isHttpSuccess(answer.status)) {
        return std::nullopt;
    }
    const std::string_view line = firstLine(answer.body);
    if (line.empty() || !isDigit(line.front())) {
        return std::nullopt;
    }
    // 64 bits hold the one step past the limit: the count is at most 4294967295 before each digit,
    // so it cannot wrap before the check. "1234 users" gives 1234, "4294967296" nullopt.
    std::uint64_t count = 0;
    for (std::size_t i = 0; i < line.size() && isDigit(line[i]); ++i) {
        count = count * 10 + static_cast<std::uint64_t>(line[i] - '0');
        if (count > std::numeric_limits<std::uint32_t>::max()) {
            return std::nullopt;
        }
    }
    return static_cast<std::uint32_t>(count);
}

std::string counterDayOf(const Clock& clock, std::time_t now) {
    // Subtracting before the conversion leaves month and year changes to the calendar: a tick at
    // 00:04:59 still belongs to the previous day, one at 00:05:00 to the new one.
    const CalendarTime day = clock.localTime(now - kCounterDayDelaySeconds);
    return formatText(kCounterDayFormat, day.year, day.month, day.day);
}

}  // namespace quibnet
