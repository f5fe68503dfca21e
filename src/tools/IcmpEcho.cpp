/*
 * Sends ICMP echoes and words their results, for a single echo or a series of pings. An echo
 * resolves the host, opens a socket, sends, and waits until an answer with its own sequence number
 * arrives, the time runs out or a stop is requested. Whatever goes wrong on the way, be it an
 * errno, an ICMP error or a failed look-up, is folded into one set of icmpstatus codes, and the
 * line builders turn such a code into text.
 */
#include "tools/IcmpEcho.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "base/FormatText.h"
#include "base/StringTable.h"

namespace quibnet {
namespace {

constexpr char kEchoByte = 0x45;
constexpr const char* kErrorFormat = "Error %d";
constexpr const char* kTraceErrorFormat = "Error:%d";
constexpr const char* kMeaningFormat = "%s (%s)";
constexpr const char* kReplyFormat = "%s [%s], replied in %u ms";

// ICMP "destination unreachable" codes (RFC 792, RFC 1812) and ICMPv6 ones (RFC 4443).
int unreachableV4(int code) {
    switch (code) {
        case 0:   // network
        case 6:   // network unknown
        case 9:   // network administratively prohibited
        case 11:  // network for type of service
            return icmpstatus::kNetUnreachable;
        case 2:
            return icmpstatus::kProtocolUnreachable;
        case 3:
            return icmpstatus::kPortUnreachable;
        case 4:  // fragmentation needed
            return icmpstatus::kPacketTooBig;
        default:  // host, host unknown, prohibited, filtered, ...
            return icmpstatus::kHostUnreachable;
    }
}

// The two families number their codes differently: 4 is a closed port here but "fragmentation
// needed" in unreachableV4, so a code must be read with the table of its own family.
int unreachableV6(int code) {
    switch (code) {
        case 0:  // no route to destination
            return icmpstatus::kNetUnreachable;
        case 4:
            return icmpstatus::kPortUnreachable;
        default:  // prohibited, beyond scope, address unreachable, policy, reject route
            return icmpstatus::kHostUnreachable;
    }
}

struct Meaning {
    int code;
    StringId text;
};
// Searched in order by statusMeaning. A status without an entry here, such as kSuccess, has no
// meaning text, and its line then shows the bare number.
constexpr Meaning kMeanings[] = {
    {icmpstatus::kNotPermitted, str::kIcmpNotPermitted},
    {icmpstatus::kTimedOut, str::kIcmpTimedOut},
    {icmpstatus::kTtlExpired, str::kIcmpTtlExpired},
    {icmpstatus::kHostUnreachable, str::kIcmpHostUnreachable},
    {icmpstatus::kNetUnreachable, str::kIcmpNetUnreachable},
    {icmpstatus::kProtocolUnreachable, str::kIcmpProtocolUnreachable},
    {icmpstatus::kPortUnreachable, str::kIcmpPortUnreachable},
    {icmpstatus::kPacketTooBig, str::kIcmpPacketTooBig},
    {icmpstatus::kHostNotFound, str::kIcmpHostNotFound},
    {icmpstatus::kUnexpectedNetError, str::kIcmpUnexpectedReply},
    {icmpstatus::kGeneralFailure, str::kIcmpGeneralFailure},
    {icmpstatus::kCancelled, str::kIcmpCancelled},
};

Error statusError(int code, std::string text = {}) {
    return Error{std::move(text), code};
}

}  // namespace

// The code field is read only for Unreachable and errorNumber only for LocalError; for the other
// kinds the kind alone decides.
int statusOfAnswer(const IcmpAnswer& answer, IpAddress::Family family) {
    switch (answer.kind) {
        case IcmpAnswer::Kind::EchoReply:
            return icmpstatus::kSuccess;
        case IcmpAnswer::Kind::TimeExceeded:
            return icmpstatus::kTtlExpired;
        case IcmpAnswer::Kind::Unreachable:
            return family == IpAddress::Family::V4 ? unreachableV4(answer.code) : unreachableV6(answer.code);
        case IcmpAnswer::Kind::LocalError:
            return statusOfErrno(answer.errorNumber);
    }
    return icmpstatus::kGeneralFailure;
}

// Several errno values share one status, so the exact cause survives only in the error text that
// echo() passes along.
int statusOfErrno(int errorNumber) {
    switch (errorNumber) {
        case ENETUNREACH:
        case ENETDOWN:
            return icmpstatus::kNetUnreachable;
        case EHOSTUNREACH:
        case EHOSTDOWN:
        case EADDRNOTAVAIL:
            return icmpstatus::kHostUnreachable;
        case EMSGSIZE:
            return icmpstatus::kPacketTooBig;
        case ECONNREFUSED:
            return icmpstatus::kPortUnreachable;
        case ETIMEDOUT:
            return icmpstatus::kTimedOut;
        case ECANCELED:
            return icmpstatus::kCancelled;
        case EACCES:
        case EPERM:
            return icmpstatus::kNotPermitted;
        default:
            return icmpstatus::kGeneralFailure;
    }
}

std::string statusMeaning(int code, int language) {
    for (const Meaning& meaning : kMeanings) {
        if (meaning.code == code) {
            return tr(meaning.text, language);
        }
    }
    return {};
}

namespace {
// Leaves the head as it is when the code has no meaning, so no empty brackets appear after the
// number.
std::string withMeaning(const std::string& head, int code, int language) {
    const std::string meaning = statusMeaning(code, language);
    return meaning.empty() ? head : formatText(kMeaningFormat, head.c_str(), meaning.c_str());
}
}  // namespace

std::string errorLine(int code, int language) {
    return withMeaning(formatText(kErrorFormat, code), code, language);
}

std::string codeWithMeaning(int code, int language) {
    return withMeaning(formatText(kTraceErrorFormat, code), code, language);
}

// A numeric address is taken as it stands, without asking the resolver.
Result<IpAddress> resolveHost(const NameResolver& resolver, const std::string& host) {
    if (const std::optional<IpAddress> numeric = IpAddress::parse(host)) {
        return *numeric;
    }
    Result<std::vector<IpAddress>> found = resolver.resolve(host);
    if (!found) {
        return statusError(icmpstatus::kHostNotFound, found.error().text);
    }
    // The IPv4 address of a name that has both, as the classic look-up gave; a name with IPv6
    // addresses alone gives its first.
    for (const IpAddress& address : *found) {
        if (address.isV4()) {
            return address;
        }
    }
    // Relies on a successful resolve holding at least one address, since front() needs a non-empty
    // vector.
    return found->front();
}

CIcmpEcho::CIcmpEcho(IcmpSockets& sockets, const NameResolver& resolver, const Clock& clock)
    : sockets_(sockets), resolver_(resolver), clock_(clock) {}

Result<EchoReply> CIcmpEcho::echo(const std::string& host, int timeToLive, int timeoutMs, int dataSize,
                                  std::stop_token stop) {
    Result<IpAddress> destination = resolveHost(resolver_, host);
    if (!destination) {
        return destination.error();
    }
    Result<std::unique_ptr<IcmpSocket>> socket = sockets_.open(destination->family);
    if (!socket) {
        // kNotPermitted is the socket layer's own code and not an errno, so it is translated here
        // before the rest go through statusOfErrno.
        const int code = socket.error().code == IcmpSockets::kNotPermitted ? icmpstatus::kNotPermitted
                                                                           : statusOfErrno(socket.error().code);
        return statusError(code, socket.error().text);
    }
    // The payload is the size modulo 256, thus 0 to 255 bytes: 32 stays 32, 256 gives an empty
    // payload and 300 gives 44.
    const std::string data(static_cast<std::size_t>(dataSize) % 256, kEchoByte);
    // The counter outlives the call, so successive echoes carry different numbers and a late
    // answer to an earlier one fails the sequence test below.
    const std::uint16_t sequence = ++sequence_;
    // Read before the send, so both the deadline and the reported round trip include the time the
    // send takes.
    const std::int64_t sentAt = clock_.monotonicMs();
    if (Result<void> sent = (*socket)->send(*destination, timeToLive, sequence, data); !sent) {
        return statusError(statusOfErrno(sent.error().code), sent.error().text);
    }
    // Fixed once, so answers that are skipped do not extend the wait: with sentAt 5000 and a
    // timeout of 1000, a stray answer at 5300 leaves 700 ms for the next receive.
    const std::int64_t deadline = sentAt + timeoutMs;
    for (;;) {
        const std::int64_t left = deadline - clock_.monotonicMs();
        // Tested before the time left, so a stop that coincides with the deadline is reported as
        // cancelled and not as timed out.
        if (stop.stop_requested()) {
            return statusError(icmpstatus::kCancelled);
        }
        if (left <= 0) {
            return statusError(icmpstatus::kTimedOut);
        }
        Result<std::optional<IcmpAnswer>> answer = (*socket)->receive(left, stop);
        if (!answer) {
            return statusError(statusOfErrno(answer.error().code), answer.error().text);
        }
        if (!answer->has_value() || (*answer)->sequence != sequence) {
            continue;  // the time ran out (seen above), or an answer to an earlier echo
        }
        const IcmpAnswer& got = **answer;
        // An error for this sequence number ends the echo at once instead of waiting out the
        // timeout. The destination's family selects the table for its code.
        if (got.kind != IcmpAnswer::Kind::EchoReply) {
            return statusError(statusOfAnswer(got, destination->family));
        }
        // The reply must carry back exactly what was sent.
        if (got.data != data) {
            return statusError(icmpstatus::kUnexpectedNetError);
        }
        // A negative difference is shown as 0; cast to unsigned, -1 would read as 4294967295 ms.
        const std::int64_t elapsed = clock_.monotonicMs() - sentAt;
        return EchoReply{got.from, static_cast<std::uint32_t>(elapsed < 0 ? 0 : elapsed)};
    }
}

// Reads leading blanks, one optional sign and then digits, and ignores what follows: "12abc" gives
// 12, "-3" gives -3, and an empty text or "abc" gives 0. With 0 or a negative count runPing makes
// no attempt.
int parseAttempts(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Clamped at each digit, so value * 10 cannot overflow a long long however many digits
        // follow: "9999999999" ends as 2147483647. The negated limit fits an int as well.
        value = std::min<long long>(value * 10 + (text[i] - '0'), INT_MAX);
    }
    return static_cast<int>(negative ? -value : value);
}

std::string replyLine(const EchoReply& reply, const std::optional<std::string>& name, int language) {
    const std::string shownName = name ? *name : tr(str::kNoReverseName, language);
    return formatText(kReplyFormat, reply.address.text().c_str(), shownName.c_str(), reply.roundTripMs);
}

// Makes the attempts one after another, with one line for each. A failed attempt gives an error
// line and the series goes on; only a stop or a false from the line callback ends it early.
void runPing(const PingRequest& request, CIcmpEcho& echo, const NameResolver& resolver, int language,
             const std::function<bool(const std::string&)>& line, std::stop_token stop) {
    for (int attempt = 0; attempt < request.attempts; ++attempt) {
        if (stop.stop_requested()) {
            return;
        }
        Result<EchoReply> reply = echo.echo(request.host, kPingTimeToLive, kPingTimeoutMs, kPingDataSize, stop);
        // Tested again because the stop may have come during the echo: the interrupted attempt
        // then gives no line, and no reverse look-up is started.
        if (stop.stop_requested()) {
            return;
        }
        // The name is looked up after the round trip has been measured, so a slow resolver delays
        // the line but does not change the time shown.
        const std::string text = reply ? replyLine(*reply, resolver.reverse(reply->address), language)
                                       : errorLine(reply.error().code, language);
        if (!line(text)) {
            return;
        }
    }
}

}  // namespace quibnet
