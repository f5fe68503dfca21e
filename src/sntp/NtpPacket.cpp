/*
 * Builds the client's request and sorts a reply into usable server times or the first reason to
 * refuse it. The transmit timestamp given to buildRequest has to be given to checkReply again,
 * since the reply is matched by it. The two times checkReply returns, put between our own send and
 * receive times in an NtpExchange, yield the clock offset and the round trip.
 */
#include "sntp/NtpPacket.h"

namespace quibnet {
namespace {

constexpr std::size_t kStratumOffset = 1;
constexpr std::size_t kReferenceIdOffset = 12;
constexpr std::size_t kOriginateOffset = 24;
constexpr std::size_t kReceiveOffset = 32;
constexpr std::size_t kTransmitOffset = 40;

// The packet must hold eight bytes from offset on; checkReply's length test ensures it.
CNtpTime timestampAt(std::span<const std::uint8_t> packet, std::size_t offset) {
    return CNtpTime::fromNetwork(packet.subspan(offset).first<8>());
}

// The reference id of a kiss-o'-death as the text it is meant to be: four ASCII letters, any
// other byte shown as '?' so that what a server sends cannot garble an event line.
std::string kissCodeOf(std::span<const std::uint8_t> packet) {
    std::string code;
    for (std::size_t i = 0; i < 4; ++i) {
        const std::uint8_t c = packet[kReferenceIdOffset + i];
        // Kept are 0x20 to 0x7E, so digits and spaces pass too, while a zero byte becomes '?'.
        code.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?');
    }
    return code;
}

}  // namespace

std::array<std::uint8_t, kNtpPacketBytes> buildRequest(CNtpTime transmit) {
    std::array<std::uint8_t, kNtpPacketBytes> packet{};
    packet[0] = kClientRequestFlags;
    transmit.toNetwork(std::span(packet).subspan<kTransmitOffset, 8>());
    return packet;
}

// With T1 = 100, T2 = 106, T3 = 107 and T4 = 103 s the mean of 6 and 4 is 5 s; the round trip is 3
// − 1 = 2 s.
NtpDuration NtpExchange::offset() const {
    return NtpDuration::mean(serverReceived - sent, serverSent - received);
}

NtpDuration NtpExchange::roundTrip() const {
    return (received - sent) - (serverSent - serverReceived);
}

std::variant<ReplyTimes, ReplyRejection> checkReply(std::span<const std::uint8_t> reply, CNtpTime request) {
    using Kind = ReplyRejection::Kind;
    if (reply.size() < kNtpPacketBytes) {
        return ReplyRejection{Kind::Short, static_cast<unsigned>(reply.size()), {}};
    }
    // A first byte of 0x24 gives leap 0, version 4, mode 4.
    const unsigned leap = reply[0] >> 6;
    const unsigned version = (reply[0] >> 3) & 0x7;
    const unsigned mode = reply[0] & 0x7;
    const unsigned stratum = reply[kStratumOffset];
    if (mode != kModeServer) {
        return ReplyRejection{Kind::NotServer, mode, {}};
    }
    if (version != 3 && version != 4) {
        return ReplyRejection{Kind::BadVersion, version, {}};
    }
    // A kiss-o'-death is looked at first: it comes with leap indicator 3 as well.
    if (stratum == 0) {
        return ReplyRejection{Kind::KissOfDeath, 0, kissCodeOf(reply)};
    }
    if (leap == kLeapUnsynchronised) {
        return ReplyRejection{Kind::Unsynchronised, leap, {}};
    }
    if (stratum > kMaxStratum) {
        return ReplyRejection{Kind::BadStratum, stratum, {}};
    }
    const CNtpTime transmit = timestampAt(reply, kTransmitOffset);
    if (transmit.value() == 0) {
        return ReplyRejection{Kind::ZeroTransmit, 0, {}};
    }
    // All 64 bits must agree, so a late answer to an earlier request with another timestamp is
    // refused.
    if (timestampAt(reply, kOriginateOffset) != request) {
        return ReplyRejection{Kind::NotOurRequest, 0, {}};
    }
    return ReplyTimes{timestampAt(reply, kReceiveOffset), transmit};
}

}  // namespace quibnet
