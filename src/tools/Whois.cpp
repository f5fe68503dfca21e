#include "tools/Whois.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "base/StringTable.h"
#include "tools/IcmpEcho.h"

namespace quibnet {
namespace {

constexpr std::string_view kMarker = "|||";
constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kReferLabel = "refer:";
constexpr std::string_view kReferralServerLabel = "referralserver:";
constexpr std::string_view kWhoisScheme = "whois://";
constexpr std::string_view kRipeNotManaged = "NON-RIPE-NCC-MANAGED-ADDRESS-BLOCK";

std::string replaceAll(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(text.size());
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(from, start);
        if (at == std::string_view::npos) {
            out.append(text.substr(start));
            return out;
        }
        out.append(text.substr(start, at - start));
        out.append(to);
        start = at + from.size();
    }
}

std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

std::string_view trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    const std::size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// A server name as a referral gives it: letters, digits, dots, dashes, a port, brackets of an
// IPv6 literal. Anything else (a URL path, spaces) is not a server to ask.
bool plausibleServer(std::string_view server) {
    return !server.empty() && std::all_of(server.begin(), server.end(), [](unsigned char c) {
        return std::isalnum(c) != 0 || c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
    });
}

struct Asked {
    std::string text;
    bool reached = false;
};

// One conversation with one server: the answer as received (possibly partial), or nothing.
Asked askServer(const std::string& address, const std::string& server, const AskRetry& askRetry, std::stop_token stop,
                std::chrono::milliseconds timeout) {
    const HostPort where = splitHostPort(server, kWhoisPort);
    CTimeoutSocket socket(timeout, askRetry, stop);
    if (!socket.connect(where.host, where.port)) {
        return {};
    }
    Asked asked;
    asked.reached = true;
    if (!socket.send(address + std::string(kCrLf))) {
        return asked;
    }
    std::vector<char> block(kWhoisBlockSize);
    for (;;) {
        // Exactly the bytes received, until the server closes, fails, or the wait is cancelled.
        const Result<std::size_t> got = socket.receive(block.data(), block.size());
        if (!got || *got == 0) {
            break;
        }
        asked.text.append(block.data(), std::min(*got, kWhoisMaxAnswer - asked.text.size()));
        if (asked.text.size() >= kWhoisMaxAnswer) {
            break;  // a server that never stops: what came is shown
        }
    }
    return asked;
}

}  // namespace

std::string normaliseLineEnds(std::string_view answer) {
    std::string marked = replaceAll(answer, "\r\n", kMarker);
    marked = replaceAll(marked, "\n", kMarker);
    marked = replaceAll(marked, "\r", kMarker);
    return replaceAll(marked, kMarker, kCrLf);
}

std::optional<std::string> findReferral(std::string_view answer) {
    std::size_t start = 0;
    while (start < answer.size()) {
        std::size_t end = answer.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            end = answer.size();
        }
        const std::string_view line = trimmed(answer.substr(start, end - start));
        start = end + 1;
        const std::string lower = lowered(line);
        if (lower.starts_with(kReferLabel)) {
            const std::string_view server = trimmed(line.substr(kReferLabel.size()));
            if (plausibleServer(server)) {
                return std::string(server);
            }
        } else if (lower.starts_with(kReferralServerLabel)) {
            const std::string_view value = trimmed(line.substr(kReferralServerLabel.size()));
            // Only whois itself: rwhois:// and the like speak another protocol.
            if (lowered(value).starts_with(kWhoisScheme)) {
                std::string_view server = value.substr(kWhoisScheme.size());
                server = server.substr(0, server.find('/'));
                if (plausibleServer(server)) {
                    return std::string(server);
                }
            }
        }
    }
    if (answer.find(kRipeNotManaged) != std::string_view::npos) {
        return std::string(kIanaWhoisServer);
    }
    return std::nullopt;
}

std::string referredServer(const std::string& referral, const std::string& configured) {
    // The server named by an answer is the other side's word: it is asked on the whois port
    // unless the configured server is on another one too (a test or a laboratory), so an answer
    // cannot send the query to any other service.
    const HostPort to = splitHostPort(referral, kWhoisPort);
    if (to.port == kWhoisPort || splitHostPort(configured, kWhoisPort).port != kWhoisPort) {
        return referral;
    }
    return to.host.find(':') != std::string::npos ? "[" + to.host + "]" : to.host;
}

WhoisOutcome runWhois(const std::string& query, const std::string& server, const NameResolver& resolver,
                      const AskRetry& askRetry, int language, std::stop_token stop, std::chrono::milliseconds timeout) {
    WhoisOutcome outcome;
    // The query is always an address: a name typed in the ping window is looked up first.
    const Result<IpAddress> address = resolveHost(resolver, query);
    if (!address) {
        outcome.text = trWith(str::kWhoisNoAddress, language, query);
        return outcome;
    }
    const std::string asked = address->text();
    Asked first = askServer(asked, server, askRetry, stop, timeout);
    if (!first.reached) {
        outcome.text = trWith(str::kWhoisCannotReach, language, server);
        return outcome;
    }
    outcome.ran = true;
    outcome.text = normaliseLineEnds(first.text);
    // One referral at most: the registry the first answer names is asked once more, and its
    // answer comes last.
    const std::optional<std::string> referral = findReferral(first.text);
    if (!referral || lowered(*referral) == lowered(server) || stop.stop_requested()) {
        return outcome;
    }
    const std::string referred = referredServer(*referral, server);
    if (!outcome.text.empty() && !outcome.text.ends_with(kCrLf)) {
        outcome.text += kCrLf;
    }
    outcome.text += trWith(str::kWhoisReferral, language, referred);
    outcome.text += kCrLf;
    const Asked second = askServer(asked, referred, askRetry, stop, timeout);
    outcome.text +=
        second.reached ? normaliseLineEnds(second.text) : trWith(str::kWhoisCannotReach, language, referred);
    return outcome;
}

}  // namespace quibnet
