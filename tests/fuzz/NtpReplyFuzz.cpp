// Fuzz target for a time server's reply: the whole synchronisation (TimeSyncThread) with the
// input as the one datagram that comes back, on a fake clock and a fake clock setter, and the
// reply check on its own. The input is a flag byte (bit 0: the reply echoes our request's
// transmit stamp, as a server does; bit 1: the datagram comes from another port), the clock's
// time (42 bits of milliseconds), the round trip in milliseconds, then the datagram.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "FuzzSupport.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeClockSetter.h"
#include "fakes/FakeUdp.h"
#include "sntp/NtpPacket.h"
#include "sntp/TimeSync.h"

namespace {

using namespace quibnet;
using fuzz::check;

constexpr std::size_t kTransmitOffset = 40;
constexpr std::size_t kOriginateOffset = 24;
constexpr std::int64_t kClockMask = (std::int64_t{1} << 42) - 1;

CNtpTime stampAt(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return CNtpTime::fromNetwork(bytes.subspan(offset).first<8>());
}

// What checkReply must decide, read from the bytes by the rules it documents.
bool acceptable(std::span<const std::uint8_t> reply, CNtpTime request) {
    if (reply.size() < kNtpPacketBytes) {
        return false;
    }
    const unsigned leap = reply[0] >> 6;
    const unsigned version = (reply[0] >> 3) & 7;
    const unsigned mode = reply[0] & 7;
    const unsigned stratum = reply[1];
    return mode == kModeServer && (version == 3 || version == 4) && stratum >= kMinStratum && stratum <= kMaxStratum &&
           leap != kLeapUnsynchronised && stampAt(reply, kTransmitOffset).value() != 0 &&
           stampAt(reply, kOriginateOffset) == request;
}

void checkAlone(std::span<const std::uint8_t> reply, CNtpTime request) {
    const auto checked = checkReply(reply, request);
    check(std::holds_alternative<ReplyTimes>(checked) == acceptable(reply, request),
          "a reply taken or refused against its rules");
    if (const auto* times = std::get_if<ReplyTimes>(&checked)) {
        check(times->serverReceived == stampAt(reply, 32) && times->serverSent == stampAt(reply, kTransmitOffset),
              "the times are not the reply's");
        return;
    }
    const auto& rejection = std::get<ReplyRejection>(checked);
    if (rejection.kind == ReplyRejection::Kind::KissOfDeath) {
        check(rejection.kissCode.size() == 4, "a kiss code of other than four characters", rejection.kissCode);
        for (const char c : rejection.kissCode) {
            check(c >= 0x20 && c < 0x7F, "a kiss code that could garble an event line", rejection.kissCode);
        }
    }
    for (const int language : {0, 1}) {
        SntpFailure failure;
        failure.kind = SntpFailure::Kind::Rejected;
        failure.rejection = rejection;
        check(!failureLine(failure, language).empty(), "a rejection without its line");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input input(data, size);
    const std::uint8_t flags = input.byte();
    const bool echo = (flags & 1) != 0;
    const bool elsewhere = (flags & 2) != 0;
    const auto clockMs = static_cast<std::int64_t>(input.number(6)) & kClockMask;
    const auto roundTripMs = static_cast<std::int64_t>(input.number(2));
    const std::string_view bytes = input.rest();

    test::FakeClock clock;
    clock.setUtcMs(clockMs);
    test::FakeUdp udp(clock);
    test::FakeClockSetter setter(clock);
    std::vector<std::uint8_t> reply(bytes.begin(), bytes.end());
    udp.setResponder([&](std::span<const std::uint8_t> request, const UdpEndpoint& peer) {
        if (echo && reply.size() >= kOriginateOffset + 8) {
            std::copy_n(request.begin() + kTransmitOffset, 8, reply.begin() + kOriginateOffset);
        }
        UdpEndpoint from = peer;
        if (elsewhere) {
            from.port = static_cast<std::uint16_t>(peer.port + 1);
        }
        return test::FakeUdp::Answer{Datagram{reply, from}, roundTripMs};
    });

    std::vector<std::string> lines;
    const TimeSyncDeps deps{clock, udp, setter, [&](std::string_view line) { lines.emplace_back(line); }};
    auto request = std::make_unique<TimeSyncRequest>();
    request->server = "ntp.example";
    const TimeSyncOutcome outcome = TimeSyncThread(std::move(request), deps, {});

    const std::vector<std::vector<std::uint8_t>> sent = udp.sent();
    check(sent.size() == 1 && sent[0].size() == kNtpPacketBytes, "not one request of 48 bytes");
    const CNtpTime stamp = stampAt(sent[0], kTransmitOffset);
    const std::span<const std::uint8_t> received(reply.data(), std::min(reply.size(), kNtpReceiveBytes));
    checkAlone(received, stamp);

    for (const std::string& line : lines) {
        check(!line.empty() && line.find_first_of("\r\n") == std::string::npos, "an empty or broken event line", line);
    }
    // The clock is stepped only by the offset of an accepted reply from the server, by less than
    // an hour either way; everything else is an outcome of its own with its line.
    const std::vector<std::int64_t> steps = setter.steps();
    if (elsewhere || !acceptable(received, stamp)) {
        check(outcome == TimeSyncOutcome::Rejected, "a reply that should not be used was not rejected");
        check(steps.empty(), "the clock was stepped by a rejected reply");
        return 0;
    }
    const CNtpTime t1 = CNtpTime::fromUnixMicros(clockMs * 1000);
    const CNtpTime t4 = CNtpTime::fromUnixMicros((clockMs + roundTripMs) * 1000);
    const NtpExchange exchange{t1, stampAt(received, 32), stampAt(received, kTransmitOffset), t4};
    const NtpDuration offset = exchange.offset();
    // The step is the offset in whole microseconds; one that rounds to an hour is an hour.
    const std::int64_t step = offset.micros();
    if (step >= 3'600'000'000 || step <= -3'600'000'000) {
        check(outcome == TimeSyncOutcome::OffsetTooLarge && steps.empty(), "an offset of an hour or more applied");
    } else {
        check(outcome == TimeSyncOutcome::Set && steps.size() == 1 && steps[0] == step,
              "the clock was not stepped by the offset");
    }
    // The round trip is logged whatever it is.
    (void)exchange.roundTrip().seconds();
    return 0;
}
