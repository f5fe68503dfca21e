/*
 * Makes one SNTP exchange and reduces it to a set of timestamps with the offset and round trip
 * derived from them, or to a failure with its kind. A query sends a randomly stamped request,
 * reads the clock on either side of the wait, and hands the same stamp to checkReply so that the
 * answer can be matched. Stepping the clock is a separate call, so a query alone leaves the clock
 * untouched.
 */
#include "sntp/SntpClient.h"

#include <cerrno>
#include <random>

namespace quibnet {

std::uint64_t randomRequestStamp() {
    std::random_device device;  // getrandom(2) on Linux
    std::uint64_t stamp = 0;
    // Zero is drawn again, so the stamp returned is never zero.
    while (stamp == 0) {
        stamp = (std::uint64_t{device()} << 32) | device();
    }
    return stamp;
}

CSntpClient::CSntpClient(const Clock& clock, Udp& udp, ClockSetter& clockSetter)
    : clock_(clock), udp_(udp), clockSetter_(clockSetter) {}

std::variant<SntpReply, SntpFailure> CSntpClient::query(const std::string& server, std::uint16_t port,
                                                        std::stop_token stop) {
    const auto noReply = [](Error error) {
        return SntpFailure{SntpFailure::Kind::NoReply, std::move(error), {}, {}, {}};
    };
    const auto stopped = [] { return SntpFailure{SntpFailure::Kind::Stopped, Error{}, {}, {}, {}}; };

    Result<std::unique_ptr<UdpSocket>> socket = udp_.open(server, port);
    if (!socket) {
        return noReply(socket.error());
    }
    const CNtpTime request = CNtpTime::fromValue(randomRequestStamp());
    const auto packet = buildRequest(request);
    const CNtpTime sent = CNtpTime::now(clock_);
    if (Result<void> done = (*socket)->send(packet); !done) {
        return noReply(done.error());
    }
    Result<Datagram> reply = (*socket)->receive(kNtpReceiveBytes, kSntpTimeoutMs, stop);
    // Read before the reply is examined, so the time the checks take stays out of the round trip.
    const CNtpTime received = CNtpTime::now(clock_);
    if (!reply) {
        // A stop can show as ECANCELED or as another error with the token set; both must end as
        // Stopped, not as a missing reply.
        if (reply.error().code == ECANCELED || stop.stop_requested()) {
            return stopped();
        }
        return noReply(reply.error());
    }
    if (reply->from != (*socket)->peer()) {
        return SntpFailure{SntpFailure::Kind::WrongSource, Error{}, {}, reply->from, (*socket)->peer()};
    }
    const auto checked = checkReply(reply->bytes, request);
    if (const auto* rejection = std::get_if<ReplyRejection>(&checked)) {
        return SntpFailure{SntpFailure::Kind::Rejected, Error{}, *rejection, {}, {}};
    }
    const ReplyTimes& times = std::get<ReplyTimes>(checked);
    SntpReply out;
    out.times = NtpExchange{sent, times.serverReceived, times.serverSent, received};
    out.offset = out.times.offset();
    out.roundTrip = out.times.roundTrip();
    return out;
}

Result<std::int64_t> CSntpClient::setClock(NtpDuration offset, std::stop_token stop) {
    return clockSetter_.stepBy(offset.micros(), stop);
}

}  // namespace quibnet
