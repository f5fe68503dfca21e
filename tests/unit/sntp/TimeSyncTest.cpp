// The synchronisation worker with a scripted server (FakeUdp) and clock setter on the fake clock:
// the lines of each outcome, the hour limit, the checks of a reply, the 5-second wait.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/StringTable.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeClockSetter.h"
#include "fakes/FakeUdp.h"
#include "fakes/SntpReplies.h"
#include "sntp/TimeSync.h"

namespace quibnet {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::string en(StringId id) {
    return tr(id, kLanguageEnglish);
}

// The fakes share one clock, so waits and round trips move it forward without real time passing,
// and the worker reads that same time afterwards. Lines, clock steps and sent requests pile up
// over all runs of one test, so a test that checks the lines of a later run clears them first.
class TimeSyncTest : public ::testing::Test {
protected:
    // Starting a quarter of a second past a whole second gives the timestamps a fractional part,
    // so a conversion that dropped it could show in the offsets.
    TimeSyncTest() { clock.setUtcMs(test::epochSecondsOf(2026, 12, 24, 8, 0, 0) * 1000 + 250); }

    // A server whose clock is offsetMicros ahead of ours, delayMs each way, replying at once.
    void serveWithOffset(std::int64_t offsetMicros, std::int64_t delayMs = 10, test::ReplyShape shape = {},
                         std::optional<UdpEndpoint> from = std::nullopt) {
        // Captures the arguments by value because the responder runs later, inside run(), when
        // this call has already returned.
        udp.setResponder([=, this](std::span<const std::uint8_t> request, const UdpEndpoint& peer) {
            // With the default delay and an offset of 2.5 s, a request sent at T is stamped T + 10
            // ms + 2.5 s and its reply lands at T + 20 ms. The offset is the mean of (2.5 s + 10
            // ms) and (2.5 s - 10 ms), exactly 2.5 s, and the round trip is 20 ms. Equal delays
            // both ways are what make the offset come out exact.
            const std::int64_t serverNow = clock.utcNowMicros() + delayMs * 1000 + offsetMicros;
            const CNtpTime t = CNtpTime::fromUnixMicros(serverNow);
            // One timestamp serves as both receive and transmit time, so the server spends no time
            // on the request. Without from, the reply comes from the address the request went to.
            Datagram d{test::serverReply(request, t, t, shape), from.value_or(peer)};
            return std::optional<test::FakeUdp::Answer>(test::FakeUdp::Answer{std::move(d), 2 * delayMs});
        });
    }

    // Calls the worker's function directly and returns its outcome, so the lines can be checked as
    // soon as it is back, and locals captured by reference in waitForLink or a responder are still
    // alive during the run.
    TimeSyncOutcome run(int language = kLanguageEnglish, std::stop_token stop = {},
                        std::function<void(std::stop_token)> waitForLink = {}) {
        auto request = std::make_unique<TimeSyncRequest>();
        request->language = language;
        request->server = "time.example.net";
        request->port = kNtpPort;
        request->waitForLink = std::move(waitForLink);
        const TimeSyncDeps deps{clock, udp, setter, [this](std::string_view line) { lines.emplace_back(line); }};
        return TimeSyncThread(std::move(request), deps, stop);
    }

    test::FakeClock clock;
    // Built from clock, as setter is, so clock has to be declared first: members are initialised
    // in declaration order.
    test::FakeUdp udp{clock};
    test::FakeClockSetter setter{clock};
    std::vector<std::string> lines;
};

TEST_F(TimeSyncTest, ReplyFromAServerAheadStepsTheClockByTheOffset) {
    serveWithOffset(2'500'000);
    const std::int64_t before = clock.utcNowMicros();
    EXPECT_EQ(run(), TimeSyncOutcome::Set);
    EXPECT_THAT(lines,
                ElementsAre(en(str::kSynchronizeClock), en(str::kSntpTimeReceived), "System time offset : 2.500000 s",
                            "Round-trip delay : 0.020000 s", en(str::kClockSynchronized)));
    EXPECT_THAT(setter.steps(), ElementsAre(2'500'000));
    // The clock has moved by the 20 ms of the round trip and by the step of 2.5 s. A one-way delay
    // left in the offset would make this sum 10 ms too large.
    EXPECT_EQ(clock.utcNowMicros(), before + 20'000 + 2'500'000);
    EXPECT_THAT(udp.opened(), ElementsAre("time.example.net:123"));

    // The request: 48 bytes, client mode, a transmit timestamp that is not our clock's time and
    // is new at each request.
    serveWithOffset(-1'000);
    EXPECT_EQ(run(), TimeSyncOutcome::Set);
    const auto sent = udp.sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].size(), kNtpPacketBytes);
    // 0x1B is 00 011 011 in bits: leap indicator 0, version 3, mode 3 (client).
    EXPECT_EQ(sent[0][0], 0x1B);
    // Bytes 40 to 47 are the transmit timestamp, which a server copies back as the originate
    // timestamp. The worker can therefore use it to recognise the reply to its own request.
    const CNtpTime stamp = CNtpTime::fromNetwork(std::span(sent[0]).subspan<40, 8>());
    EXPECT_GT((stamp - CNtpTime::fromUnixMicros(before)).abs().seconds(), 1.0);
    EXPECT_NE(std::vector<std::uint8_t>(sent[0].begin() + 40, sent[0].end()),
              std::vector<std::uint8_t>(sent[1].begin() + 40, sent[1].end()));
    EXPECT_THAT(setter.steps(), ElementsAre(2'500'000, -1'000));
}

// The limit is exclusive on both sides: 3600 s is refused whatever its sign, while 3599.999 s, one
// millisecond less, is applied.
TEST_F(TimeSyncTest, AnOffsetOfAnHourOrMoreLeavesTheClockAlone) {
    struct Case {
        std::int64_t offsetMicros;
        const char* offsetLine;
        bool applied;
    };
    const Case cases[] = {
        {3'600'000'000, "System time offset : 3600.000000 s", false},
        {-3'600'000'000, "System time offset : -3600.000000 s", false},
        {-7'200'000'000, "System time offset : -7200.000000 s", false},
        {3'599'999'000, "System time offset : 3599.999000 s", true},
        {-3'599'999'000, "System time offset : -3599.999000 s", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offsetLine);
        lines.clear();
        // The setter keeps its steps from case to case, so the count is relative. An applied case
        // also moves the clock by almost an hour, which does not disturb the next one: the
        // server's time is computed from the clock when the request arrives.
        const std::size_t stepsBefore = setter.steps().size();
        serveWithOffset(c.offsetMicros, 0);
        EXPECT_EQ(run(), c.applied ? TimeSyncOutcome::Set : TimeSyncOutcome::OffsetTooLarge);
        // Refused or applied, a run writes five lines: offset and delay are reported in both
        // cases, and the last line tells the decision.
        ASSERT_EQ(lines.size(), 5u);
        EXPECT_EQ(lines[2], c.offsetLine);
        EXPECT_EQ(lines[4], en(c.applied ? str::kClockSynchronized : str::kClockOffsetTooLarge));
        EXPECT_EQ(setter.steps().size(), stepsBefore + (c.applied ? 1 : 0));
    }
}

// A server a fraction of a microsecond short of an hour ahead (or behind): the step, in whole
// microseconds, would be an hour, and the line shows 3600 s. It is refused as an hour is.
TEST_F(TimeSyncTest, AnOffsetThatRoundsToAnHourLeavesTheClockAlone) {
    for (const std::int64_t sign : {1, -1}) {
        SCOPED_TRACE(sign);
        lines.clear();
        // Built by hand because serveWithOffset takes whole microseconds and this offset lies
        // between two of them.
        udp.setResponder([=, this](std::span<const std::uint8_t> request, const UdpEndpoint& peer) {
            // fromUnits(-sign) pulls the server one unit back towards our time: an hour ahead less
            // one unit for sign 1, an hour behind plus one unit for sign -1. A limit tested on the
            // unrounded offset would let both through.
            const CNtpTime t =
                CNtpTime::fromUnixMicros(clock.utcNowMicros() + sign * 3'600'000'000) + NtpDuration::fromUnits(-sign);
            Datagram d{test::serverReply(request, t, t, {}), peer};
            return std::optional<test::FakeUdp::Answer>(test::FakeUdp::Answer{std::move(d), 0});
        });
        EXPECT_EQ(run(), TimeSyncOutcome::OffsetTooLarge);
        ASSERT_EQ(lines.size(), 5u);
        EXPECT_EQ(lines[2], sign > 0 ? "System time offset : 3600.000000 s" : "System time offset : -3600.000000 s");
        EXPECT_EQ(lines[4], en(str::kClockOffsetTooLarge));
        EXPECT_THAT(setter.steps(), IsEmpty());
    }
}

// No responder is set, so the request goes out and nothing comes back. A single recorded timeout
// and a single sleep of 5000 ms show that the wait is neither repeated nor cut into shorter ones.
TEST_F(TimeSyncTest, NoReplyWithinFiveSecondsIsOneTryAndOneLine) {
    const std::int64_t before = clock.monotonicMs();
    EXPECT_EQ(run(), TimeSyncOutcome::NotReceived);
    EXPECT_THAT(lines, ElementsAre(en(str::kSynchronizeClock), en(str::kSntpTimeNotReceived)));
    EXPECT_EQ(udp.sent().size(), 1u);
    EXPECT_THAT(udp.receiveTimeouts(), ElementsAre(5000));
    EXPECT_THAT(clock.sleeps(), ElementsAre(5000));
    EXPECT_EQ(clock.monotonicMs(), before + 5000);
    EXPECT_THAT(setter.steps(), IsEmpty());
}

TEST_F(TimeSyncTest, EachWrongReplyHasItsLineAndLeavesTheClockAlone) {
    struct Case {
        const char* name;
        test::ReplyShape shape;
        std::optional<UdpEndpoint> from;
        std::string line;
    };
    // The first byte packs leap indicator (2 bits), version (3 bits) and mode (3 bits): 0x23 is
    // 0/4/3, 0x0C is 0/1/4, 0xE4 is 3/4/4 and 0x24 is 0/4/4. Stratum 2 is an acceptable default,
    // so that a case fails on the field it is about.
    const auto flags = [](std::uint8_t f, std::uint8_t stratum = 2) {
        test::ReplyShape s;
        s.flags = f;
        s.stratum = stratum;
        return s;
    };
    // Stratum 0 marks a kiss-o'-death, with its code as four ASCII letters in the reference id.
    // This reply has leap 3 as well, yet the kiss line is expected, so stratum 0 has to take
    // precedence over the leap indicator.
    test::ReplyShape kiss = flags(0xE4, 0);
    std::memcpy(kiss.referenceId, "RATE", 4);
    test::ReplyShape notOurs;
    notOurs.echoOriginate = false;
    test::ReplyShape shortOne;
    shortOne.length = 40;
    const Case cases[] = {
        {"wrong mode", flags(0x23), {}, "SNTP reply rejected: mode 3, not a server's (4)"},
        {"version 1", flags(0x0C), {}, "SNTP reply rejected: version 1, neither 3 nor 4"},
        {"leap 3", flags(0xE4), {}, en(str::kSntpReplyUnsynchronized)},
        {"kiss-o'-death", kiss, {}, "The SNTP server refused to give the time (kiss code RATE): clock left unchanged"},
        {"stratum 16", flags(0x24, 16), {}, "SNTP reply rejected: stratum 16, not 1 to 15"},
        {"originate", notOurs, {}, en(str::kSntpReplyNotOurs)},
        {"short", shortOne, {}, "SNTP reply rejected: 40 bytes, fewer than the 48 of an NTP packet"},
        {"another port",
         {},
         UdpEndpoint{"time.example.net", 124},
         "SNTP reply rejected: received from time.example.net:124 instead of time.example.net:123"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lines.clear();
        // One second is well within the hour limit, so a reply accepted by mistake would step the
        // clock and break the check for an empty step list at the end.
        serveWithOffset(1'000'000, 5, c.shape, c.from);
        EXPECT_EQ(run(), TimeSyncOutcome::Rejected);
        EXPECT_THAT(lines, ElementsAre(en(str::kSynchronizeClock), c.line));
    }
    // The zero transmit timestamp: a reply whose T3 is zero.
    lines.clear();
    // The receive timestamp is non-zero, so the transmit timestamp alone is at fault.
    // serveWithOffset cannot build this reply, as it sends one value for both.
    udp.setResponder([](std::span<const std::uint8_t> request, const UdpEndpoint& peer) {
        return std::optional<test::FakeUdp::Answer>(
            test::FakeUdp::Answer{Datagram{test::serverReply(request, CNtpTime{1, 0}, CNtpTime{}), peer}, 0});
    });
    EXPECT_EQ(run(), TimeSyncOutcome::Rejected);
    EXPECT_THAT(lines, ElementsAre(en(str::kSynchronizeClock), en(str::kSntpReplyZeroTransmit)));
    EXPECT_THAT(setter.steps(), IsEmpty());
    EXPECT_THAT(clock.sleeps(), IsEmpty());  // each first datagram decided at once
}

TEST_F(TimeSyncTest, RefusedClockGivesTheFailureLineWithTheReason) {
    serveWithOffset(2'000'000);
    setter.setServiceActive(true);
    // The reply itself is good, so offset and delay are reported as usual and the refusal comes at
    // the step. kNoPrivilege makes the worker add the missing capability to the reason, and the
    // active service has a line of its own, hence six lines.
    setter.refuse(Error{"timedated: Access denied", ClockSetter::kNoPrivilege});
    EXPECT_EQ(run(), TimeSyncOutcome::SetFailed);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[4], en(str::kSystemTimeServiceActive));
    EXPECT_EQ(lines[5],
              "Failed to synchronize system time : timedated: Access denied; no CAP_SYS_TIME privilege to set the "
              "clock directly");

    // In French, and a failure that is not the privilege's: the platform's words alone.
    lines.clear();
    // The responder set above still serves and measures 2 s again. With the service inactive its
    // line is gone, and the failure moves up to index 4.
    setter.setServiceActive(false);
    setter.refuse(Error{"timedated: Access denied; clock_settime: Invalid argument", EINVAL});
    EXPECT_EQ(run(kLanguageFrench), TimeSyncOutcome::SetFailed);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], tr(str::kSynchronizeClock, kLanguageFrench));
    EXPECT_EQ(lines[2], "Décalage de l'horloge : 2.000000 s");
    EXPECT_EQ(lines[4],
              "Echec de synchronisation de l'heure système : timedated: Access denied; clock_settime: Invalid "
              "argument");
}

TEST_F(TimeSyncTest, NameThatDoesNotResolveIsNoReply) {
    // The open fails before any packet exists. The worker reports it just like silence, and the
    // resolver's message does not reach the lines.
    udp.failOpen(Error{"Name or service not known", -2});
    EXPECT_EQ(run(), TimeSyncOutcome::NotReceived);
    EXPECT_THAT(lines, ElementsAre(en(str::kSynchronizeClock), en(str::kSntpTimeNotReceived)));
    EXPECT_THAT(udp.sent(), IsEmpty());
}

TEST_F(TimeSyncTest, StopEndsTheWaitsWithoutAnotherLine) {
    // Stopped while waiting for the link: nothing sent.
    std::stop_source source;
    // The stop is raised inside the link wait, so the worker has to look at the token once that
    // wait returns and before it opens the socket.
    EXPECT_EQ(run(kLanguageEnglish, source.get_token(), [&](std::stop_token) { source.request_stop(); }),
              TimeSyncOutcome::Stopped);
    EXPECT_THAT(lines, ElementsAre(en(str::kSynchronizeClock)));
    EXPECT_THAT(udp.opened(), IsEmpty());

    // Stopped once the request is out: the wait for the reply ends without the failure line.
    lines.clear();
    std::stop_source afterSend;
    udp.setResponder([&](std::span<const std::uint8_t>, const UdpEndpoint&) {
        afterSend.request_stop();
        return std::optional<test::FakeUdp::Answer>();
    });
    EXPECT_EQ(run(kLanguageEnglish, afterSend.get_token()), TimeSyncOutcome::Stopped);
    EXPECT_THAT(lines, ElementsAre(en(str::kSynchronizeClock)));
    EXPECT_EQ(udp.sent().size(), 1u);
    EXPECT_THAT(clock.sleeps(), IsEmpty());
    EXPECT_THAT(setter.steps(), IsEmpty());
}

TEST_F(TimeSyncTest, TheWorkerWaitsForTheLinkBeforeItGoesOnLine) {
    serveWithOffset(0);
    // Shows that the callback ran; otherwise a worker that skipped the wait would pass, as the
    // check inside the callback would not be reached.
    bool waited = false;
    EXPECT_EQ(run(kLanguageEnglish, {},
                  [&](std::stop_token) {
                      EXPECT_THAT(udp.opened(), IsEmpty());
                      waited = true;
                  }),
              TimeSyncOutcome::Set);
    EXPECT_TRUE(waited);
}

}  // namespace
}  // namespace quibnet
