// The request and the checks of a reply, without a socket.
#include <gtest/gtest.h>

#include <variant>

#include "fakes/SntpReplies.h"
#include "sntp/NtpPacket.h"

namespace quibnet {
namespace {

using Kind = ReplyRejection::Kind;

// Eight different bytes, so a swapped or shifted byte in the packet shows up.
const CNtpTime kRequest = CNtpTime::fromValue(0x0123456789ABCDEFull);
const CNtpTime kT2{3155673600u, 0};
// 1000 units of 2^-32 s, about 0.23 µs after kT2: enough to tell the two stamps apart if they were
// exchanged.
const CNtpTime kT3{3155673600u, 1000};

TEST(NtpPacketTest, RequestIsZeroButItsFlagsAndTransmitTimestamp) {
    const auto packet = buildRequest(kRequest);
    // 0x1B is 00 011 011 in bits: leap 0, version 3, mode 3 (client).
    EXPECT_EQ(packet[0], 0x1B);
    for (std::size_t i = 1; i < 40; ++i) {
        EXPECT_EQ(packet[i], 0) << i;
    }
    EXPECT_EQ(CNtpTime::fromNetwork(std::span(packet).subspan<40, 8>()), kRequest);
}

TEST(NtpPacketTest, ReplyIsUsedOnlyWhenItAnswersThisRequest) {
    struct Case {
        const char* name;
        test::ReplyShape shape;
        CNtpTime t3;
        std::optional<Kind> rejected;
        // The number the rejection must carry: the length, mode, version, leap or stratum that
        // caused it, and 0 where there is none to report.
        unsigned value;
    };
    // The flags byte holds leap, version and mode in 2, 3 and 3 bits: 0x24 is 00 100 100, version
    // 4 in mode 4 (server), and 0xE4 is the same with leap 3.
    const auto shape = [](std::uint8_t flags, std::uint8_t stratum) {
        test::ReplyShape s;
        s.flags = flags;
        s.stratum = stratum;
        return s;
    };
    test::ReplyShape shortOne;
    // One byte less than the 48-byte header.
    shortOne.length = 47;
    test::ReplyShape notEchoed;
    notEchoed.echoOriginate = false;
    test::ReplyShape longOne;
    // The header of 48 bytes, a 4-byte key identifier and a 16-byte digest.
    longOne.length = 68;
    // The kiss-o'-death row also has leap 3, so it fixes the order of the checks: stratum 0 must
    // be recognised before the leap bits, or the server's code would be lost behind
    // Unsynchronised.
    const Case cases[] = {
        {"version 4", shape(0x24, 2), kT3, std::nullopt, 0},
        {"version 3", shape(0x1C, 15), kT3, std::nullopt, 0},
        {"leap 1 (a second added today)", shape(0x64, 1), kT3, std::nullopt, 0},
        {"with a key and digest", longOne, kT3, std::nullopt, 0},
        {"short", shortOne, kT3, Kind::Short, 47},
        {"symmetric active", shape(0x21, 2), kT3, Kind::NotServer, 1},
        {"broadcast", shape(0x25, 2), kT3, Kind::NotServer, 5},
        {"a client's echo", shape(0x23, 2), kT3, Kind::NotServer, 3},
        {"version 2", shape(0x14, 2), kT3, Kind::BadVersion, 2},
        {"version 5", shape(0x2C, 2), kT3, Kind::BadVersion, 5},
        {"unsynchronised", shape(0xE4, 2), kT3, Kind::Unsynchronised, 3},
        {"kiss-o'-death", shape(0xE4, 0), kT3, Kind::KissOfDeath, 0},
        {"stratum 16", shape(0x24, 16), kT3, Kind::BadStratum, 16},
        {"zero transmit", shape(0x24, 2), CNtpTime{}, Kind::ZeroTransmit, 0},
        {"originate not ours", notEchoed, kT3, Kind::NotOurRequest, 0},
    };
    const auto request = buildRequest(kRequest);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The reply is made from the request's bytes, so its originate stamp equals kRequest
        // unless the shape turns the echo off.
        const auto checked = checkReply(test::serverReply(request, kT2, c.t3, c.shape), kRequest);
        if (!c.rejected) {
            ASSERT_TRUE(std::holds_alternative<ReplyTimes>(checked));
            EXPECT_EQ(std::get<ReplyTimes>(checked).serverReceived, kT2);
            EXPECT_EQ(std::get<ReplyTimes>(checked).serverSent, c.t3);
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<ReplyRejection>(checked));
        EXPECT_EQ(std::get<ReplyRejection>(checked).kind, *c.rejected);
        EXPECT_EQ(std::get<ReplyRejection>(checked).value, c.value);
    }
}

TEST(NtpPacketTest, KissCodeIsShownAsPrintableLetters) {
    const auto request = buildRequest(kRequest);
    test::ReplyShape rate;
    rate.stratum = 0;
    rate.referenceId[0] = 'R';
    rate.referenceId[1] = 'A';
    rate.referenceId[2] = 'T';
    rate.referenceId[3] = 'E';
    const auto kiss = checkReply(test::serverReply(request, kT2, kT3, rate), kRequest);
    // std::get throws if the reply was accepted, which fails the test as well.
    EXPECT_EQ(std::get<ReplyRejection>(kiss).kissCode, "RATE");
    rate.referenceId[1] = '\n';
    rate.referenceId[3] = '\x7f';
    const auto garbled = checkReply(test::serverReply(request, kT2, kT3, rate), kRequest);
    // A newline and DEL each become a question mark, so the code keeps its four places and cannot
    // break a line of output.
    EXPECT_EQ(std::get<ReplyRejection>(garbled).kissCode, "R?T?");
}

TEST(NtpPacketTest, OffsetAndRoundTripKeepMicrosecondsAcrossTheWrap) {
    // The client's clock is 1.5 s behind; 2 ms each way, 0.25 ms in the server; T1 just before
    // the 2036 wrap and everything after it in era 1.
    const CNtpTime t1 = CNtpTime::fromValue((std::uint64_t{4294967295u} << 32) | 0xF0000000u);
    // T1's fraction 0xF0000000 is 0.9375 s, so adding 1.502 s passes the wrap.
    const NtpExchange e{t1, t1 + NtpDuration::fromMicros(1'502'000), t1 + NtpDuration::fromMicros(1'502'250),
                        t1 + NtpDuration::fromMicros(4'250)};
    // The mean of T2 - T1 = 1.502 s and T3 - T4 = 1.498 s is 1.5 s.
    EXPECT_EQ(e.offset().micros(), 1'500'000);
    // 4.25 ms between T1 and T4, less the 0.25 ms spent in the server.
    EXPECT_EQ(e.roundTrip().micros(), 4'000);
    // Sixty-eight years each way do not overflow the mean.
    const NtpDuration big = NtpDuration::fromUnits(INT64_MAX);
    // Adding the two before halving would overflow 64 bits.
    EXPECT_EQ(NtpDuration::mean(big, big), big);
    EXPECT_EQ(NtpDuration::mean(NtpDuration::fromUnits(INT64_MIN + 1), NtpDuration::fromUnits(INT64_MIN + 1)).units(),
              INT64_MIN + 1);
}

TEST(NtpPacketTest, AServersStampsHalfTheCircleApartHoldTheRoundTripAtItsLargest) {
    // The server's transmit stamp 2^63 units after its receive stamp: its time in the server is
    // the most negative span, which our 4 ms round trip cannot have subtracted without overflow.
    const CNtpTime t1 = CNtpTime::fromValue(std::uint64_t{3913056000} << 32);
    const CNtpTime t2 = t1 + NtpDuration::fromMicros(1'000);
    // The sum is made on the unsigned value, where wrapping is defined; read as a signed
    // difference, 2^63 is INT64_MIN.
    const NtpExchange e{t1, t2, CNtpTime::fromValue(t2.value() + (std::uint64_t{1} << 63)),
                        t1 + NtpDuration::fromMicros(4'000)};
    EXPECT_EQ(e.roundTrip().units(), INT64_MAX);
    // One below the smallest value, so the result is held at INT64_MIN.
    EXPECT_EQ((NtpDuration::fromUnits(INT64_MIN + 5) - NtpDuration::fromUnits(6)).units(), INT64_MIN);
    EXPECT_EQ((NtpDuration::fromUnits(-3) - NtpDuration::fromUnits(INT64_MAX)).units(), INT64_MIN);
    // Exactly INT64_MIN without clamping, the edge beside the case above, which lies two units
    // beyond it.
    EXPECT_EQ((NtpDuration::fromUnits(-1) - NtpDuration::fromUnits(INT64_MAX)).units(), INT64_MIN);
    // The magnitude 2^63 has no signed 64-bit form, so the largest value stands in.
    EXPECT_EQ(NtpDuration::fromUnits(INT64_MIN).abs().units(), INT64_MAX);
    EXPECT_EQ(NtpDuration::fromUnits(-7).abs().units(), 7);
}

}  // namespace
}  // namespace quibnet
