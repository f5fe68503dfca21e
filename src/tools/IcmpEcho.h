#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "platform/Clock.h"
#include "platform/Icmp.h"
#include "platform/NameResolver.h"
#include "platform/Result.h"

namespace quibnet {

// The codes of the ping and trace lines: the classic ICMP echo status numbers, so that the lines
// keep their form ("Error 11010"), and the system error numbers that stand beside them.
namespace icmpstatus {
inline constexpr int kSuccess = 0;
inline constexpr int kUnexpectedNetError = 59;                    // a reply whose data is not what was sent
inline constexpr int kCancelled = 1223;                           // a callback or the user stopped it
inline constexpr int kNotPermitted = IcmpSockets::kNotPermitted;  // 10013: no ICMP socket allowed
inline constexpr int kHostNotFound = 11001;                       // the name does not resolve
inline constexpr int kNetUnreachable = 11002;
inline constexpr int kHostUnreachable = 11003;
inline constexpr int kProtocolUnreachable = 11004;
inline constexpr int kPortUnreachable = 11005;
inline constexpr int kPacketTooBig = 11009;
inline constexpr int kTimedOut = 11010;
inline constexpr int kTtlExpired = 11013;
inline constexpr int kGeneralFailure = 11050;
}  // namespace icmpstatus

// The code of an ICMP answer that is not an echo reply (time exceeded, unreachable and its
// ICMP or ICMPv6 code, a local error), and of an error number of a send.
int statusOfAnswer(const IcmpAnswer& answer, IpAddress::Family family);
int statusOfErrno(int errorNumber);
// What a code means in the language, "" for a code without a text.
std::string statusMeaning(int code, int language);
// "Error 11010 (request timed out)": the line of a failed attempt; a code without a text gives
// "Error N" alone.
std::string errorLine(int code, int language);
// The same code and meaning after a prefix of the trace's form: "Error:11010 (request timed out)".
std::string codeWithMeaning(int code, int language);

// A good echo: who answered and how long it took.
struct EchoReply {
    IpAddress address;
    std::uint32_t roundTripMs = 0;
};

// The address of a host text: a numeric address is itself, a name its first IPv4 address, or its
// first IPv6 one when it has no IPv4 address. The error's code is icmpstatus::kHostNotFound.
Result<IpAddress> resolveHost(const NameResolver& resolver, const std::string& host);

// One ICMP echo at a time, as the ping tool sends them. Each echo resolves the host again,
// opens a socket of its own and waits for the answer to its own sequence number.
class CIcmpEcho {
public:
    CIcmpEcho(IcmpSockets& sockets, const NameResolver& resolver, const Clock& clock);

    // One echo of dataSize % 256 bytes, each 0x45, with the time to live given; good only when
    // the destination's reply carries the same data. The error's code says why otherwise
    // (icmpstatus), its text the system's words where there are some.
    Result<EchoReply> echo(const std::string& host, int timeToLive, int timeoutMs, int dataSize,
                           std::stop_token stop = {});

private:
    IcmpSockets& sockets_;
    const NameResolver& resolver_;
    const Clock& clock_;
    std::uint16_t sequence_ = 0;
};

// The ping tool's attempts field: a decimal number read as far as it goes (leading blanks and a
// sign allowed), 0 when the text does not start with one.
int parseAttempts(std::string_view text);

// The ping worker: `attempts` echoes, one after the other, each line handed to `line` (false
// from it ends the run at once, as does stop).
struct PingRequest {
    std::string host;
    int attempts = 0;
};
inline constexpr int kPingTimeToLive = 64;  // the system's default: a far host is reached too
inline constexpr int kPingTimeoutMs = 5000;
inline constexpr int kPingDataSize = 32;
// The line of a reply: "192.0.2.1 [host.example], replied in 3 ms".
std::string replyLine(const EchoReply& reply, const std::optional<std::string>& name, int language);
void runPing(const PingRequest& request, CIcmpEcho& echo, const NameResolver& resolver, int language,
             const std::function<bool(const std::string&)>& line, std::stop_token stop);

}  // namespace quibnet
