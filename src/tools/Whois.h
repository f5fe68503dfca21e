#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "platform/NameResolver.h"
#include "tools/TimeoutSocket.h"

namespace quibnet {

// The whois protocol (RFC 3912): one query line ended by CR LF, then the server's text until it
// closes the connection.
inline constexpr int kWhoisPort = 43;
inline constexpr std::size_t kWhoisBlockSize = 1024;
// A record is a few kilobytes; what a server sends beyond this is not kept.
inline constexpr std::size_t kWhoisMaxAnswer = 1024 * 1024;
// Where RIPE's answer for an address it does not manage sends the reader: the registry of
// registries, which names the one that does.
inline constexpr std::string_view kIanaWhoisServer = "whois.iana.org";

// Every line end of the answer as CR LF: "\r\n", then "\n", then "\r" become a marker, then every
// marker a CR LF (a marker the server sent itself becomes a line end too).
std::string normaliseLineEnds(std::string_view answer);

// The server an answer refers the query to: IANA's "refer:" line, a "ReferralServer: whois://"
// line (ARIN), or RIPE's block for an address it does not manage (then IANA's server). "host" or
// "host:port"; nullopt when the answer refers nowhere.
std::optional<std::string> findReferral(std::string_view answer);

// Where a referral is asked: the referral itself, its port dropped (so port 43) when it names
// another port than the whois one while the configured server is on port 43.
std::string referredServer(const std::string& referral, const std::string& configured);

// What the window and the command show.
struct WhoisOutcome {
    std::string text;  // the answers (CR LF line ends), or the reason there is none
    bool ran = false;  // false when no server could be asked at all
};

// Runs one whois query of the address of `query` (a name is resolved first, and its first
// address is what is asked) at `server` ("host" or "host:port", port 43 by default), and once
// more at the server its answer refers to (on port 43, unless `server` names another port too).
// Each receive waits CTimeoutSocket's timeout, then asks askRetry. Blocks: a worker's job.
WhoisOutcome runWhois(const std::string& query, const std::string& server, const NameResolver& resolver,
                      const AskRetry& askRetry, int language, std::stop_token stop = {},
                      std::chrono::milliseconds timeout = kReplyTimeout);

}  // namespace quibnet
