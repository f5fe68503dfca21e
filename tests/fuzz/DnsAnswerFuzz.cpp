// Fuzz target for the answer of a dynamic DNS service: the verdict on it, the event lines that
// show it and the status record written from the verdict. The input is the HTTP status (one
// byte choosing among the statuses services send, or two bytes of a raw one), the language,
// then the body.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "base/StringTable.h"
#include "notify/AnswerLog.h"
#include "notify/DynDns.h"
#include "notify/NotifyCommon.h"

namespace {

using namespace quibnet;
using fuzz::check;

constexpr long kStatuses[] = {200, 201, 204, 299, 300, 301, 302, 400, 401, 403, 404, 407, 410,
                              418, 429, 500, 502, 503, 599, 0,   100, 199, 600, 999, -1};
constexpr std::size_t kStatusChoices = sizeof(kStatuses) / sizeof(kStatuses[0]);

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view firstWordOf(std::string_view text) {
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

// The first word of the first line that is not a success (one line per host name), if any.
std::string_view refusingWord(std::string_view body) {
    while (!body.empty()) {
        const std::size_t lf = body.find('\n');
        const std::string_view word = firstWordOf(body.substr(0, lf));
        if (!word.empty() && word != "good" && word != "nochg") {
            return word;
        }
        body = lf == std::string_view::npos ? std::string_view() : body.substr(lf + 1);
    }
    return {};
}

void checkVerdict(const HttpResponse& answer, const DnsVerdict& verdict) {
    const std::string_view first = firstWordOf(answer.body);
    const std::string_view word = refusingWord(answer.body);
    const bool answered = answer.status >= 200 && answer.status <= 299 && !first.empty() && first.front() != '<';
    check(verdict.success == (answered && word.empty()), "success is a 2xx answer of good or nochg on every line",
          answer.body);
    check(verdict.success == verdict.error.empty(), "a failure says why, a success says nothing", verdict.error);
    if (verdict.success || !answered) {
        return;
    }
    // An answer code: the service's word as it came, or its first bytes when it is long, never a
    // UTF-8 sequence cut in two, followed by its meaning between brackets.
    const std::size_t bracket = verdict.error.find(" (");
    check(bracket != std::string::npos && verdict.error.back() == ')', "a code's failure names its meaning",
          verdict.error);
    const std::string_view code = std::string_view(verdict.error).substr(0, bracket);
    check(code.size() <= kDnsAnswerCodeMaxChars, "the quoted code is longer than its cap", code);
    std::string shown(word);
    std::replace_if(
        shown.begin(), shown.end(), [](unsigned char c) { return c < 0x20 || c == 0x7F; }, '?');
    check(std::string_view(shown).starts_with(code), "the quoted code is not the answer's", code);
    if (word.size() <= kDnsAnswerCodeMaxChars) {
        check(code == shown, "a code within the cap was cut", code);
        return;
    }
    // Cut at the cap, or before the character that crosses it.
    check(code.empty() || fuzz::cutsCleanly(word, code.size()), "the quoted code cuts a character in two", code);
    for (std::size_t i = code.size() + 1; i <= kDnsAnswerCodeMaxChars; ++i) {
        check(!fuzz::cutsCleanly(word, i), "the quoted code was cut short of its cap", code);
    }
}

void checkRecord(std::string_view text, const std::vector<TextMask>& masks) {
    const std::string record = recordText(text, masks);
    check(fuzz::utf8Chars(record) <= kRecordMaxChars, "a status record longer than its cap", record);
    check(record.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos,
          "a status record holds a line end or NUL", record);
    // Blanks around the text are dropped before the cut, which may end at one.
    const bool cut = fuzz::utf8Chars(record) == kRecordMaxChars;
    check(record.empty() || (record.front() != ' ' && record.front() != '\t' &&
                             (cut || (record.back() != ' ' && record.back() != '\t'))),
          "a status record keeps blanks around it", record);
    for (const TextMask& mask : masks) {
        check(record.find(mask.secret) == std::string::npos, "a masked secret in a status record", record);
    }
}

// The lines of the body as AnswerLogLines reads them: ended by LF, a CR before it dropped.
std::vector<std::string_view> bodyLines(std::string_view body) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < body.size()) {
        const std::size_t lf = body.find('\n', start);
        std::string_view line = body.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
        if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        start = lf == std::string_view::npos ? body.size() : lf + 1;
    }
    return lines;
}

void checkAnswerLines(std::string_view body, std::string_view label, int language) {
    const std::vector<std::string_view> expected = bodyLines(body);
    const std::vector<std::string> out = labelledAnswerLines(body, label, language);
    const std::size_t shown = std::min(expected.size(), kAnswerLogLines);
    bool cut = expected.size() > kAnswerLogLines;
    std::size_t at = 0;
    for (std::size_t i = 0; i < shown; ++i) {
        check(at + (label.empty() ? 1 : 2) <= out.size(), "an answer line is missing", body);
        if (!label.empty()) {
            check(out[at] == label, "an answer line without its label", out[at]);
            ++at;
        }
        const std::string& line = out[at++];
        check(expected[i].starts_with(line), "an answer line is not the answer's", line);
        check(fuzz::utf8Chars(line) <= kAnswerLogLineChars, "an answer line longer than its cap", line);
        check(fuzz::cutsCleanly(expected[i], line.size()), "an answer line cuts a character in two", line);
        check(line.size() == expected[i].size() || fuzz::utf8Chars(line) == kAnswerLogLineChars,
              "an answer line cut short of its cap", line);
        cut = cut || line.size() < expected[i].size();
    }
    // One closing line, alone, when anything was left out; nothing more.
    check(out.size() == at + (cut ? 1 : 0), "the closing line is missing or out of place", body);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input input(data, size);
    const std::uint8_t choice = input.byte();
    HttpResponse answer;
    answer.status = choice < 2 * kStatusChoices ? kStatuses[choice % kStatusChoices]
                                                : static_cast<long>(static_cast<std::int16_t>(input.number(2)));
    const int language = input.byte() & 1;
    answer.body = std::string(input.rest());

    const DnsVerdict verdict = judgeDnsAnswer(answer, language);
    checkVerdict(answer, verdict);
    // The record of a No-IP failure has its URL's password masked.
    checkRecord(verdict.error, {});
    checkRecord(answer.body, {TextMask{"pass=s3cr%25t", "pass=********"}});
    checkAnswerLines(answer.body, tr(str::kDynDnsAnswer, language), language);
    checkAnswerLines(answer.body, {}, language);
    return 0;
}
