// Fuzz target for the answers of the project's web service: the latest version (getver.php) and
// the registered-users count (getusers.php), each read on its own against a reading of the
// target's own, then through the whole worker (GetVersionThread, GetUsersThread) on a scripted
// HTTP client: its outcome, the count it keeps, its event lines and the download question. The
// input is the HTTP status (one byte choosing among the statuses servers send, or two bytes of a
// raw one), the language, then the body.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeHttp.h"
#include "fakes/FakeMonitorMessages.h"
#include "notify/WebService.h"
#include "notify/WebServiceClient.h"

namespace {

using namespace quibnet;
using fuzz::check;

constexpr long kStatuses[] = {200, 201, 204, 299, 300, 301, 302, 304, 400, 401, 403,
                              404, 410, 429, 500, 502, 503, 0,   100, 199, 600, -1};
constexpr std::size_t kStatusChoices = sizeof(kStatuses) / sizeof(kStatuses[0]);
// What the count is before each read: a failed read must leave it as it was.
constexpr std::uint32_t kCountBefore = 77;
// A line is the text of its string and at most a version, a count or a failure's reason.
constexpr std::size_t kMaxLineBytes = 600;

bool success(long status) {
    return status >= 200 && status <= 299;
}

// The first line by our own reading: up to the first LF, one CR before it dropped.
std::string_view lineOne(std::string_view body) {
    std::string_view line = body.substr(0, body.find('\n'));
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    return line;
}

std::optional<std::string> expectedVersion(const HttpResponse& answer) {
    const std::string_view line = lineOne(answer.body);
    if (!success(answer.status) || line.empty() || line.size() > kMaxVersionChars) {
        return std::nullopt;
    }
    for (const char c : line) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7E || c == '<') {
            return std::nullopt;
        }
    }
    return std::string(line);
}

std::optional<std::uint32_t> expectedCount(const HttpResponse& answer) {
    const std::string_view line = lineOne(answer.body);
    if (!success(answer.status) || line.empty() || line.front() < '0' || line.front() > '9') {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
        value = value * 10 + static_cast<std::uint64_t>(line[i] - '0');
        if (value > 0xFFFFFFFFu) {
            return std::nullopt;
        }
    }
    return static_cast<std::uint32_t>(value);
}

void checkLines(const test::FakeMonitorMessages& messages) {
    for (const auto& message : messages.messages()) {
        check(!message.text.empty() && message.text.size() <= kMaxLineBytes, "an empty or unbounded event line",
              message.text);
        for (const char c : message.text) {
            check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F, "a control character in an event line",
                  message.text);
        }
    }
}

struct Offer {
    std::string question;
    std::string address;
};

std::unique_ptr<WebServiceJob> jobIn(int language) {
    auto job = std::make_unique<WebServiceJob>();
    job->language = language;
    job->serviceBase = "https://service.example.net/quibnet";
    job->siteBase = "https://www.example.net";
    job->waitForLink = [](std::stop_token) {};
    return job;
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

    const std::optional<std::string> version = versionOf(answer);
    check(version == expectedVersion(answer), "a version taken or refused against its rules", answer.body);
    const std::optional<std::uint32_t> count = userCountOf(answer);
    check(count == expectedCount(answer), "a count taken or refused against its rules", answer.body);

    test::FakeClock clock;
    {
        // The version check: a failure line and no question for an answer that is no version;
        // the question, naming the version, for any version but ours.
        test::FakeMonitorMessages messages(clock);
        test::FakeHttp http;
        http.setDefault(answer);
        std::vector<Offer> offers;
        const WebServiceServices services{
            http, messages, [&](const std::string& question, const std::string& address, std::stop_token) {
                offers.push_back(Offer{question, address});
            }};
        const VersionOutcome outcome = GetVersionThread(jobIn(language), services, {});
        checkLines(messages);
        if (!version) {
            check(outcome == VersionOutcome::Failed && offers.empty(), "an answer that is no version was taken",
                  answer.body);
        } else if (*version == kOwnVersion) {
            check(outcome == VersionOutcome::UpToDate && offers.empty(), "our own version was offered", *version);
        } else {
            check(outcome == VersionOutcome::Offered && offers.size() == 1, "another version was not offered",
                  *version);
            check(offers[0].question.find("(version " + *version + ")") != std::string::npos,
                  "the question does not name the version", offers[0].question);
            check(offers[0].address == "https://www.example.net/upgrade/quibnetgfx.zip",
                  "the download is not the web site's", offers[0].address);
        }
    }
    {
        // The count: replaced by an answer that gives one, kept otherwise; the last line says it.
        test::FakeMonitorMessages messages(clock);
        test::FakeHttp http;
        http.setDefault(answer);
        const WebServiceServices services{http, messages, {}};
        std::atomic<std::uint32_t> registered{kCountBefore};
        const bool read = GetUsersThread(jobIn(language), services, registered, {});
        checkLines(messages);
        check(read == count.has_value(), "a count read or not against the answer", answer.body);
        const std::uint32_t now = count.value_or(kCountBefore);
        check(registered.load() == now, "the count kept is not the answer's", answer.body);
        const auto& lines = messages.messages();
        check(!lines.empty() && lines.back().text.starts_with(std::to_string(now) + " "),
              "the last line is not the count", lines.empty() ? std::string() : lines.back().text);
    }
    return 0;
}
