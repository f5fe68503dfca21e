#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>

#include "sntp/NtpTime.h"

namespace quibnet {

// The NTP packet of a client's question and a server's answer (RFC 4330): 48 bytes of header,
// possibly followed by extension fields or a key and digest, which a simple client reads past.
inline constexpr std::size_t kNtpPacketBytes = 48;
// What is read of a reply: the header and a key identifier with a digest of 16 bytes.
inline constexpr std::size_t kNtpReceiveBytes = 68;

// Byte 0 of the request: leap indicator 0, version 3, mode 3 (client).
inline constexpr std::uint8_t kClientRequestFlags = 0x1B;
inline constexpr int kModeServer = 4;
inline constexpr int kLeapUnsynchronised = 3;
inline constexpr int kMinStratum = 1;
inline constexpr int kMaxStratum = 15;

// The request: all zero but the flags and the transmit timestamp at offset 40. RFC 4330 lets the
// client put any value there; the server echoes it as the reply's originate timestamp.
std::array<std::uint8_t, kNtpPacketBytes> buildRequest(CNtpTime transmit);

// The four timestamps of one exchange: T1 our send (from our own record), T2 the server's
// receive, T3 its transmit, T4 our receive.
struct NtpExchange {
    CNtpTime sent, serverReceived, serverSent, received;
    // ((T2 − T1) + (T3 − T4)) / 2: positive when our clock is behind the server's.
    NtpDuration offset() const;
    // (T4 − T1) − (T3 − T2): the time on the wire both ways.
    NtpDuration roundTrip() const;
};

// Why a datagram is not a server's answer to our request.
struct ReplyRejection {
    enum class Kind {
        Short,           // value: its length
        NotServer,       // value: its mode
        BadVersion,      // value: its version
        KissOfDeath,     // stratum 0: kissCode holds the reference id's four letters
        Unsynchronised,  // leap indicator 3
        BadStratum,      // value: the stratum (16 and above)
        ZeroTransmit,
        NotOurRequest,  // the originate timestamp is not the transmit timestamp we sent
    };
    Kind kind;
    unsigned value = 0;
    std::string kissCode;
};

// The reply's timestamps once every check has passed, or the first check that failed, in the
// order above. `request` is the transmit timestamp we sent.
struct ReplyTimes {
    CNtpTime serverReceived, serverSent;
};
std::variant<ReplyTimes, ReplyRejection> checkReply(std::span<const std::uint8_t> reply, CNtpTime request);

}  // namespace quibnet
