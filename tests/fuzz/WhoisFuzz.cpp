// Fuzz target for a whois server's answer: its line ends made CR LF for the window, the referral
// it may hold, and the server the query is then sent to. The input is one byte choosing the
// configured server, then the answer.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "tools/TimeoutSocket.h"
#include "tools/Whois.h"

namespace {

using namespace quibnet;
using fuzz::check;

constexpr const char* kConfigured[] = {"whois.ripe.net", "whois.ripe.net:43", "127.0.0.1:4343", "[::1]:4343",
                                       "whois.example:0"};

std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

void checkLineEnds(std::string_view answer) {
    const std::string shown = normaliseLineEnds(answer);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (shown[i] == '\r') {
            check(i + 1 < shown.size() && shown[i + 1] == '\n', "a CR that does not start a line end", shown);
        } else if (shown[i] == '\n') {
            check(i > 0 && shown[i - 1] == '\r', "an LF that does not end a line end", shown);
        }
    }
    // Nothing but line ends (and the marker that stands for them) is changed.
    std::string kept(answer);
    std::erase_if(kept, [](char c) { return c == '\r' || c == '\n' || c == '|'; });
    std::string shownKept = shown;
    std::erase_if(shownKept, [](char c) { return c == '\r' || c == '\n' || c == '|'; });
    check(kept == shownKept, "the answer's text changed", shown);
}

void checkReferral(std::string_view answer, const std::string& configured) {
    const std::optional<std::string> referral = findReferral(answer);
    if (!referral) {
        return;
    }
    // A server name as the answer gave it, never anything that could be a path or a command.
    check(!referral->empty() && std::all_of(referral->begin(), referral->end(),
                                            [](unsigned char c) {
                                                return std::isalnum(c) != 0 || c == '.' || c == '-' || c == ':' ||
                                                       c == '[' || c == ']';
                                            }),
          "a referral that is not a server name", *referral);
    check(*referral == kIanaWhoisServer || lowered(answer).find(lowered(*referral)) != std::string::npos,
          "a referral the answer does not name", *referral);

    // The referred query goes to the whois port, unless the configured server is on another one.
    const std::string server = referredServer(*referral, configured);
    const HostPort to = splitHostPort(server, kWhoisPort);
    if (splitHostPort(configured, kWhoisPort).port == kWhoisPort) {
        check(to.port == kWhoisPort, "an answer sends the query to another port", server);
    } else {
        check(server == *referral, "the referral was changed for a laboratory server", server);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input input(data, size);
    const std::string configured = kConfigured[input.byte() % std::size(kConfigured)];
    const std::string_view answer = input.rest();
    checkLineEnds(answer);
    checkReferral(answer, configured);
    return 0;
}
