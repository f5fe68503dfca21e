/*
 * Traces scripted routes on a fake clock, so hop order, error codes and elapsed time can be
 * compared with exact values. A function stored in net.route decides from the TTL whether, when
 * and by whom a probe is answered; FakeRoute builds such a function, and the silent-hops test
 * writes its own. RecordingTrace overrides the callbacks of CTraceRoute and keeps what they
 * receive, to be compared with the hops that trace() fills in. The fixture's cases run in both
 * send orders, while the timing and worker tests build their own clock, resolver and network.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "fakes/FakeClock.h"
#include "fakes/FakeNetTools.h"
#include "tools/IcmpEcho.h"
#include "tools/TraceRoute.h"

namespace quibnet {
namespace {

using test::FakeIcmpNetwork;
using ::testing::ElementsAre;

const IpAddress kTarget = IpAddress::v4(198, 51, 100, 7);

// The hop becomes the last octet, so addresses are distinct for hops 0 to 255 only; the traces
// here stop at 30.
IpAddress routerAt(int hop) {
    return IpAddress::v4(192, 0, 2, static_cast<std::uint8_t>(hop));
}

IcmpAnswer answerOf(IcmpAnswer::Kind kind, IpAddress from) {
    IcmpAnswer a;
    a.kind = kind;
    a.from = from;
    return a;
}

// A route of routers 192.0.2.N at hop N, the target at hop `distance`; each hop answers after
// `rtt(hop, probe)` ms, or not at all when that is negative.
struct FakeRoute {
    int distance = 3;
    std::function<int(int hop, int probe)> rtt = [](int hop, int) { return hop * 2; };
    // Counted per TTL, not per answering host: with distance 3, the first probe at TTL 4 is probe
    // 1 again, although the target answers it as it does TTL 3.
    std::map<int, int> probesSeen;

    // The returned function holds a pointer to this object, so the FakeRoute must outlive its use
    // by the network and must not be moved. Changes to distance or rtt made after the call still
    // take effect.
    FakeIcmpNetwork::Route route() {
        return [this](const IpAddress& to, int ttl) -> std::optional<FakeIcmpNetwork::Reply> {
            // A TTL beyond the target still reaches it and gets its delay: TTL 5 with distance 3
            // asks rtt for hop 3.
            const int hop = std::min(ttl, distance);
            // Counted before the loss is decided, so a lost probe uses up its number and rtt can
            // lose exactly the second one.
            const int probe = ++probesSeen[ttl];
            const int after = rtt(hop, probe);
            if (after < 0) {
                return std::nullopt;
            }
            if (ttl >= distance) {
                return FakeIcmpNetwork::Reply{after, answerOf(IcmpAnswer::Kind::EchoReply, to)};
            }
            return FakeIcmpNetwork::Reply{after, answerOf(IcmpAnswer::Kind::TimeExceeded, routerAt(hop))};
        };
    }
};

class RecordingTrace final : public CTraceRoute {
public:
    using CTraceRoute::CTraceRoute;
    std::vector<std::pair<int, HopRecord>> hopsSeen;
    std::vector<int> probesSeen;
    // Hops are numbered from 1, so the default 0 matches none and the trace runs on.
    int stopAtHop = 0;

protected:
    bool onProbe(int probe, const ProbeResult&) override {
        probesSeen.push_back(probe);
        return true;
    }
    // The hop is recorded before the answer is given, so a refused hop is in hopsSeen although
    // trace() does not append it to its own list.
    bool onHop(int ttl, const HopRecord& hop) override {
        hopsSeen.emplace_back(ttl, hop);
        return ttl != stopAtHop;
    }
};

class TraceRouteTest : public ::testing::TestWithParam<CTraceRoute::Order> {
protected:
    TraceRouteTest() { resolver.names["target.test"] = {kTarget}; }
    test::FakeClock clock;
    test::FakeNameResolver resolver;
    // Built from clock, so it has to stay declared after it: members are initialised in
    // declaration order.
    FakeIcmpNetwork net{clock};
    FakeRoute path;
};

TEST_P(TraceRouteTest, HopsComeInOrderAndTheTraceEndsAtTheDestination) {
    net.route = path.route();
    RecordingTrace trace(net, resolver, clock);
    trace.setOrder(GetParam());
    std::vector<HopRecord> hops;
    ASSERT_TRUE(trace.trace("target.test", hops, 30, 30000, 3));
    ASSERT_EQ(hops.size(), 3u);
    ASSERT_EQ(trace.hopsSeen.size(), 3u);
    for (int t = 1; t <= 3; ++t) {
        const HopRecord& hop = hops[static_cast<std::size_t>(t - 1)];
        EXPECT_EQ(trace.hopsSeen[static_cast<std::size_t>(t - 1)].first, t);
        EXPECT_EQ(hop.errorCode, 0u);
        EXPECT_EQ(hop.address, t == 3 ? kTarget : routerAt(t));
        // The default rtt gives all probes of a hop the same 2 x hop ms, so minimum and maximum
        // agree: 2, 4 and 6 ms.
        EXPECT_EQ(hop.minimumMs, static_cast<std::uint32_t>(2 * t));
        EXPECT_EQ(hop.maximumMs, static_cast<std::uint32_t>(2 * t));
    }
    // Three probes for each of three hops, reported hop by hop in both orders, even when the
    // parallel order has probes of several hops under way together.
    EXPECT_THAT(trace.probesSeen, ElementsAre(1, 2, 3, 1, 2, 3, 1, 2, 3));
    // No probe goes beyond the destination's hop once it has answered (the parallel order may
    // have some on their way already, but none is sent after the answer came).
    for (const auto& sent : net.sent()) {
        EXPECT_LE(sent.timeToLive, GetParam() == CTraceRoute::Order::OneAtATime ? 3 : 4) << sent.timeToLive;
        EXPECT_EQ(sent.dataSize, 32u);
    }
}

TEST_P(TraceRouteTest, OneFailedProbeMakesAnErrorHopAndTheAverageIsRoundedDown) {
    path.distance = 4;
    path.rtt = [](int hop, int probe) {
        if (hop == 1) {
            return probe == 3 ? 11 : 10;  // 10, 10 and 11 ms: 10 on average
        }
        if (hop == 2 && probe == 2) {
            return -1;  // the second probe of hop 2 is lost
        }
        return 1;
    };
    net.route = path.route();
    RecordingTrace trace(net, resolver, clock);
    trace.setOrder(GetParam());
    std::vector<HopRecord> hops;
    ASSERT_TRUE(trace.trace("198.51.100.7", hops, 30, 30000, 3));
    ASSERT_EQ(hops.size(), 4u);
    EXPECT_EQ(hops[0].minimumMs, 10u);
    // (10 + 10 + 11) / 3 is 10.33; the fraction is dropped.
    EXPECT_EQ(hops[0].averageMs, 10u);
    EXPECT_EQ(hops[0].maximumMs, 11u);
    EXPECT_EQ(hops[1].errorCode, 11010u);
    // One lost probe voids the times of the whole hop, including those of the probe that was
    // answered.
    EXPECT_EQ(hops[1].minimumMs + hops[1].averageMs + hops[1].maximumMs, 0u);
    EXPECT_EQ(hops[1].address, routerAt(2)) << "the address of the answer before the lost probe";
    EXPECT_EQ(hops[3].address, kTarget);
    // The error line leaves out the address, although the hop has one.
    EXPECT_EQ(hopLine(2, hops[1], std::nullopt, 1), "  2 - * - * - * - Error:11010 (request timed out)");
    EXPECT_EQ(hopLine(1, hops[0], std::string("r1.test"), 1), "  1 - 10 ms - 10 ms - 11 ms - r1.test [192.0.2.1]");
    EXPECT_EQ(hopLine(1, hops[0], std::nullopt, 1), "  1 - 10 ms - 10 ms - 11 ms - 192.0.2.1");
}

TEST_P(TraceRouteTest, ACallbackThatSaysStopCancelsTheTrace) {
    net.route = path.route();
    RecordingTrace trace(net, resolver, clock);
    trace.setOrder(GetParam());
    trace.stopAtHop = 2;
    std::vector<HopRecord> hops;
    EXPECT_FALSE(trace.trace("target.test", hops, 30, 30000, 3));
    EXPECT_EQ(trace.lastError(), 1223);
    // Hop 1 was accepted and stays in the list; hop 2 was refused, hence one entry and not two.
    EXPECT_EQ(hops.size(), 1u);  // the refused hop is not appended
}

TEST_P(TraceRouteTest, AHostThatDoesNotResolveOrNoSocketEndsAtOnce) {
    RecordingTrace trace(net, resolver, clock);
    trace.setOrder(GetParam());
    std::vector<HopRecord> hops;
    EXPECT_FALSE(trace.trace("nowhere.test", hops, 30, 30000, 3));
    EXPECT_EQ(trace.lastError(), 11001);
    // This name does resolve, so the second trace gets past the lookup and fails on opening the
    // socket; its error replaces the 11001 of the first.
    net.openFailure = Error{"refused", IcmpSockets::kNotPermitted};
    EXPECT_FALSE(trace.trace("target.test", hops, 30, 30000, 3));
    EXPECT_EQ(trace.lastError(), 10013);
    EXPECT_TRUE(trace.hopsSeen.empty());
}

INSTANTIATE_TEST_SUITE_P(BothOrders, TraceRouteTest,
                         ::testing::Values(CTraceRoute::Order::Parallel, CTraceRoute::Order::OneAtATime),
                         [](const auto& info) {
                             // GoogleTest puts this text into the test names, so it must be unique
                             // for each value and hold no spaces or dashes.
                             return info.param == CTraceRoute::Order::Parallel ? "Parallel" : "OneAtATime";
                         });

TEST(TraceRouteTimingTest, SilentFarHopsCostOneTimeoutInParallelAndOneEachOtherwise) {
    // Routers 1 to 5 answer in 1 ms; nothing beyond answers.
    for (const auto order : {CTraceRoute::Order::Parallel, CTraceRoute::Order::OneAtATime}) {
        test::FakeClock clock;
        test::FakeNameResolver resolver;
        FakeIcmpNetwork net{clock};
        // No echo reply ever comes, so nothing ends the trace before the limit of 30 hops; trace()
        // still returns true, with hops 6 to 30 silent.
        net.route = [](const IpAddress&, int ttl) -> std::optional<FakeIcmpNetwork::Reply> {
            if (ttl > 5) {
                return std::nullopt;
            }
            return FakeIcmpNetwork::Reply{1, answerOf(IcmpAnswer::Kind::TimeExceeded, routerAt(ttl))};
        };
        RecordingTrace trace(net, resolver, clock);
        trace.setOrder(order);
        std::vector<HopRecord> hops;
        const std::int64_t start = clock.monotonicMs();
        ASSERT_TRUE(trace.trace("198.51.100.7", hops, 30, 30000, 3));
        const std::int64_t elapsed = clock.monotonicMs() - start;
        ASSERT_EQ(hops.size(), 30u);
        EXPECT_EQ(hops[29].errorCode, 11010u);
        if (order == CTraceRoute::Order::Parallel) {
            // Every probe out within 90 x the pacing, then one timeout.
            EXPECT_LE(elapsed, 30000 + 90 * CTraceRoute::kProbeIntervalMs + 10);
            // 30 hops x 3 probes: in parallel, a lost probe does not hold back the others of its
            // hop.
            EXPECT_EQ(net.sent().size(), 90u);
        } else {
            // 25 silent hops, each stopped at its first lost probe.
            EXPECT_GE(elapsed, 25 * 30000);
        }
    }
}

// setOrder is not called, so this measures the default order. Waiting for each probe in turn would
// add up to 3 x 4 x (1 + ... + 30) = 5580 ms, against 120 ms for the longest single trip.
TEST(TraceRouteTimingTest, AllAnsweringHopsTakeAboutOneRoundTripPlusThePacing) {
    test::FakeClock clock;
    test::FakeNameResolver resolver;
    FakeIcmpNetwork net{clock};
    FakeRoute path;
    path.distance = 30;
    path.rtt = [](int hop, int) { return 4 * hop; };  // 120 ms to the destination
    net.route = path.route();
    RecordingTrace trace(net, resolver, clock);
    std::vector<HopRecord> hops;
    const std::int64_t start = clock.monotonicMs();
    ASSERT_TRUE(trace.trace("198.51.100.7", hops, 30, 30000, 3));
    EXPECT_EQ(hops.size(), 30u);
    EXPECT_LE(clock.monotonicMs() - start, 120 + 90 * CTraceRoute::kProbeIntervalMs + 10);
}

TEST(TraceRouteWorkerTest, WritesTheHopLinesThenTheClosingLine) {
    test::FakeClock clock;
    test::FakeNameResolver resolver;
    resolver.reverseNames[routerAt(1)] = "r1.test";
    resolver.reverseNames[kTarget] = "target.test";
    FakeIcmpNetwork net{clock};
    FakeRoute path;
    path.distance = 3;
    // Answering hops take 1, 2 and 3 ms for their three probes, which gives minimum 1, average 2
    // and maximum 3; hop 2 loses them all.
    path.rtt = [](int hop, int probe) { return hop == 2 ? -1 : probe; };
    net.route = path.route();
    std::vector<std::string> lines;
    // Guards lines while the trace runs. The checks read lines without it, so no callback may come
    // after runTrace has returned.
    std::mutex mutex;
    runTrace("198.51.100.7", net, resolver, clock, 1,
             [&](const std::string& line) {
                 const std::lock_guard lock(mutex);
                 lines.push_back(line);
                 return false;  // a window that is gone: the trace still runs to its end
             },
             {});
    EXPECT_THAT(lines, ElementsAre("  1 - 1 ms - 2 ms - 3 ms - r1.test [192.0.2.1]",
                                   "  2 - * - * - * - Error:11010 (request timed out)",
                                   "  3 - 1 ms - 2 ms - 3 ms - target.test [198.51.100.7]", "Trace complete."));
    lines.clear();
    runTrace("nowhere.test", net, resolver, clock, 0,
             [&](const std::string& line) {
                 const std::lock_guard lock(mutex);
                 lines.push_back(line);
                 return true;
             },
             {});
    // A name that does not resolve gives a single error line and no closing line. The text is
    // French here because the fifth argument is 0; the run above passed 1 and got English.
    EXPECT_THAT(lines, ElementsAre("Error 11001 (nom de machine introuvable)"));
}

}  // namespace
}  // namespace quibnet
