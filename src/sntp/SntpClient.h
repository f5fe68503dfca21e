#pragma once

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <variant>

#include "platform/Clock.h"
#include "platform/ClockSetter.h"
#include "platform/Result.h"
#include "platform/Udp.h"
#include "sntp/NtpPacket.h"
#include "sntp/NtpTime.h"

namespace quibnet {

inline constexpr std::uint16_t kNtpPort = 123;
// How long the one request waits for its reply; there is no second try.
inline constexpr std::int64_t kSntpTimeoutMs = 5000;

// A reply that passed every check.
struct SntpReply {
    NtpExchange times;
    NtpDuration offset;     // positive: our clock is behind the server's
    NtpDuration roundTrip;  // the time on the wire both ways
};

// Why a query gave no time.
struct SntpFailure {
    enum class Kind {
        NoReply,      // no socket, name not resolved, send failed, nothing within the timeout
        Rejected,     // a datagram came from the server that is not an answer to our request
        WrongSource,  // a datagram came from elsewhere
        Stopped,
    };
    Kind kind = Kind::NoReply;
    Error error;                 // NoReply: the platform's words
    ReplyRejection rejection{};  // Rejected
    UdpEndpoint from, expected;  // WrongSource
};

// One SNTP exchange (RFC 4330, client mode) on a socket of its own: one request whose transmit
// timestamp is a random number, so that only the answer to it can echo it, and one reply read
// within the timeout. The first datagram decides: whatever it is, nothing else is waited for, so
// a stray or forged datagram may cost one synchronisation but can never steer the clock.
// T1 is our own record of the send, T4 the time the datagram was seen; both from the clock.
class CSntpClient {
public:
    CSntpClient(const Clock& clock, Udp& udp, ClockSetter& clockSetter);

    std::variant<SntpReply, SntpFailure> query(const std::string& server, std::uint16_t port, std::stop_token stop);

    // The clock stepped by offset (the time of the request plus offset): the time set, or why not.
    Result<std::int64_t> setClock(NtpDuration offset, std::stop_token stop);

    std::int64_t timeoutMs() const { return kSntpTimeoutMs; }

private:
    const Clock& clock_;
    Udp& udp_;
    ClockSetter& clockSetter_;
};

// A 64-bit number from the system's random source, for the request's transmit timestamp.
std::uint64_t randomRequestStamp();

}  // namespace quibnet
