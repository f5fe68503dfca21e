/*
 * Feeds a TrafficSampler with made-up byte counters, one tick at a time, and checks the rates,
 * kilobyte totals, maxima and baselines it derives from them. The cases() table holds lists of
 * steps that a single test body replays on one sampler, so each step starts from the figures the
 * step before left behind. The later tests use RingFixture or their own fakes to check the
 * per-second rings, the low-traffic rule built on them, the reset command and sources that are
 * absent. Throughout, the clock and the fake counters have to be set before the sampling call,
 * because the call reads them.
 */
#include "traffic/TrafficSampler.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/StringTable.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeDialer.h"
#include "fakes/FakeInterfaceCounters.h"
#include "platform/SupportLibrary.h"
#include "traffic/TrafficTexts.h"

namespace quibnet {
namespace {

using test::FakeClock;
using test::FakeDialer;
using test::FakeInterfaceCounters;

using NetBios = std::pair<std::uint64_t, std::uint64_t>;

// Selects the sampling call of a case: DialUp goes through SampleRasTraffic and the dialer's
// statistics, RouterLan through SampleLanTraffic, the interface counters and the SMB client. The
// two differ in what they do with a failed read or with counters that fall.
enum class Path { DialUp, RouterLan };
enum class Op { Tick, LinkDown, Reset, Reload };

// The figures after a step.
struct Expect {
    // Bytes of the last counted tick. An uncounted tick leaves them as they were, while a link
    // down or a reload sets them to 0.
    std::uint32_t recvPerSec, sentPerSec;
    // Whole kilobytes, added up tick by tick after dividing by 1024, so a tick of 1023 bytes adds
    // 0.
    std::uint32_t recvKB, sentKB;
    std::uint32_t recvMax, sentMax;
    // The counters the next tick is measured from. 0 means that there is no baseline yet, so the
    // next tick only takes one.
    std::uint64_t recvBase, sentBase;
    bool counted;  // the tick counted a sample (false for the other operations)
};

// One operation and what the sources answer during it. The defaults describe a tick whose read
// fails, so a step names just what differs from that.
struct Step {
    Op op = Op::Tick;
    std::optional<ByteCounters> counters{};  // what the system answers; nullopt: the read fails
    std::optional<NetBios> netBios{};        // what the SMB client answers; nullopt: unavailable
    std::optional<Expect> expect{};          // checked after the step when given
    std::int64_t advanceMs = 1000;           // the clock moves this much before the step
};

// One named run from a fresh sampler. The name becomes part of the GoogleTest name, so it must be
// unique and hold only letters, digits and underscores.
struct Case {
    std::string name{};
    Path path = Path::DialUp;
    TrafficSettings settings{};
    std::vector<Step> steps{};
    // When set, no tick may count more bytes in a second than the counters moved at most.
    std::optional<std::uint32_t> linkCarriesAtMost{};
};

ByteCounters C(std::uint64_t received, std::uint64_t sent) {
    return ByteCounters{received, sent};
}

// Without an expectation the step just moves the sampler on, though the linkCarriesAtMost bound of
// its case is still checked.
Step tick(ByteCounters counters, std::optional<Expect> expect = std::nullopt) {
    return Step{.counters = counters, .expect = expect};
}
Step tickNb(ByteCounters counters, std::optional<NetBios> netBios, Expect expect) {
    return Step{.counters = counters, .netBios = netBios, .expect = expect};
}
// Leaves the counters at nullopt. The test body turns that into an unknown connection handle on
// the dial-up path and into an interface read without a result on the router path.
Step failedTick(Expect expect) {
    return Step{.expect = expect};
}
Step op(Op what, Expect expect) {
    return Step{.op = what, .expect = expect};
}

// The ULL suffix keeps the product in 64 bits, so that 5 * kGiB (5,368,709,120) can go beyond what
// a 32-bit rate holds.
constexpr std::uint64_t kGiB = 1024ULL * 1024 * 1024;
const TrafficSettings kLan{.nicIndex = 4};
// With noNetBiosStats true the SMB client's bytes are subtracted from the interface's; with false
// they stay in the figures.
const TrafficSettings kLanWithSmb{.nicIndex = 4, .noNetBiosStats = true};
const TrafficSettings kLanWithoutSmb{.nicIndex = 4, .noNetBiosStats = false};

std::vector<Case> cases() {
    std::vector<Case> all;

    // The first tick has nothing to subtract from, so it counts 0 and takes 5000/3000 as
    // baselines; the next gives 7048 - 5000 = 2048 bytes, or 2 KB. A link down clears the rates
    // and baselines but not the totals and maxima, which is why 100/50 counts 0 again. The last
    // 512 bytes are less than a kilobyte and add nothing.
    all.push_back({"FirstTickCountsZeroAndKeepsMaxima",
                   Path::DialUp,
                   {},
                   {
                       tick(C(5000, 3000), Expect{0, 0, 0, 0, 0, 0, 5000, 3000, true}),
                       tick(C(7048, 4024), Expect{2048, 1024, 2, 1, 2048, 1024, 7048, 4024, true}),
                       op(Op::LinkDown, Expect{0, 0, 2, 1, 2048, 1024, 0, 0, false}),
                       tick(C(100, 50), Expect{0, 0, 2, 1, 2048, 1024, 100, 50, true}),
                       tick(C(612, 306), Expect{512, 256, 2, 1, 2048, 1024, 612, 306, true}),
                   }});
    all.push_back({"FirstTickCountsZeroOnRouterLan",
                   Path::RouterLan,
                   kLan,
                   {
                       tick(C(1'000'000, 400'000), Expect{0, 0, 0, 0, 0, 0, 1'000'000, 400'000, true}),
                       tick(C(1'003'072, 401'024), Expect{3072, 1024, 3, 1, 3072, 1024, 1'003'072, 401'024, true}),
                   }});

    {
        // 1000 bytes every second for an hour: each second's remainder is dropped.
        Case c{"Steady1000BytesForAnHourAddNothing", Path::RouterLan, kLan, {}};
        // 3601 ticks: the first takes the baselines and 3600 are counted. Each gives 1000 / 1024 =
        // 0 KB, so the total stays at 0, where dividing the sum of 3,600,000 bytes would give
        // 3515.
        for (std::uint64_t i = 0; i <= 3600; ++i) {
            c.steps.push_back(tick(C(5'000'000 + 1000 * i, 7'000'000 + 1000 * i)));
        }
        c.steps.back().expect =
            Expect{1000, 1000, 0, 0, 1000, 1000, 5'000'000 + 3'600'000, 7'000'000 + 3'600'000, true};
        all.push_back(std::move(c));
    }
    // The two directions sit on either side of the rounding: 2048 bytes add 2 KB each second (2,
    // 4, 6), while 1023 bytes add 0 each time, although the three seconds together hold 3069
    // bytes.
    all.push_back({"Steady2048BytesAddTwoKilobytesASecond",
                   Path::DialUp,
                   {},
                   {
                       tick(C(1'000'000, 1'000'000), Expect{0, 0, 0, 0, 0, 0, 1'000'000, 1'000'000, true}),
                       tick(C(1'002'048, 1'001'023), Expect{2048, 1023, 2, 0, 2048, 1023, 1'002'048, 1'001'023, true}),
                       tick(C(1'004'096, 1'002'046), Expect{2048, 1023, 4, 0, 2048, 1023, 1'004'096, 1'002'046, true}),
                       tick(C(1'006'144, 1'003'069), Expect{2048, 1023, 6, 0, 2048, 1023, 1'006'144, 1'003'069, true}),
                   }});
    // A baseline of 0 is the same as none. The tick at 500/300 therefore counts 0 and becomes the
    // baseline, and the first real rate is 1500 - 500 = 1000.
    all.push_back({"CounterAtZeroIsNoBaseline",
                   Path::DialUp,
                   {},
                   {
                       // A link just dialled: its counters at 0 are taken again at the next tick.
                       tick(C(0, 0), Expect{0, 0, 0, 0, 0, 0, 0, 0, true}),
                       tick(C(500, 300), Expect{0, 0, 0, 0, 0, 0, 500, 300, true}),
                       tick(C(1500, 800), Expect{1000, 500, 0, 0, 1000, 500, 1500, 800, true}),
                   }});
    // On dial-up a tick counts only when both counters have reached their baselines. At
    // 11,500/5400 the received side has, but the sent side is still below 5500, so neither is
    // counted. At 12,000/6000 the difference is taken from the old baselines: 12,000 - 11,000 =
    // 1000 and 6000 - 5500 = 500.
    all.push_back({"DialUpBelowBaselinePausesUntilPassedAgain",
                   Path::DialUp,
                   {},
                   {
                       tick(C(10'000, 5000), Expect{0, 0, 0, 0, 0, 0, 10'000, 5000, true}),
                       tick(C(11'000, 5500), Expect{1000, 500, 0, 0, 1000, 500, 11'000, 5500, true}),
                       // Started again: nothing counted, the last figures and the baselines stay.
                       tick(C(200, 100), Expect{1000, 500, 0, 0, 1000, 500, 11'000, 5500, false}),
                       // One counter back above its baseline is not enough.
                       tick(C(11'500, 5400), Expect{1000, 500, 0, 0, 1000, 500, 11'000, 5500, false}),
                       tick(C(12'000, 6000), Expect{1000, 500, 0, 0, 1000, 500, 12'000, 6000, true}),
                       tick(C(12'100, 6050), Expect{100, 50, 0, 0, 1000, 500, 12'100, 6050, true}),
                   }});
    // Here one falling counter replaces both baselines at once. At 200/9000 the sent side grew by
    // 3500, but that growth is not counted either; the following tick measures from 200 and 9000
    // and gives 1000 and 600.
    all.push_back({"RouterLanBelowBaselineStartsFromTheNewCounters",
                   Path::RouterLan,
                   kLan,
                   {
                       tick(C(10'000, 5000), Expect{0, 0, 0, 0, 0, 0, 10'000, 5000, true}),
                       tick(C(11'000, 5500), Expect{1000, 500, 0, 0, 1000, 500, 11'000, 5500, true}),
                       tick(C(200, 9000), Expect{1000, 500, 0, 0, 1000, 500, 200, 9000, false}),
                       tick(C(1200, 9600), Expect{1000, 600, 0, 0, 1000, 600, 1200, 9600, true}),
                   }});
    // The failed read is handled like counters that fell to 0: the tick is not counted and both
    // baselines become 0. As 0 is no baseline, the tick at 12,000/6000 counts nothing and only the
    // one after it gives 13,000 - 12,000 = 1000.
    all.push_back({"RouterLanFailedReadCountsAsZero",
                   Path::RouterLan,
                   kLan,
                   {
                       tick(C(10'000, 5000), Expect{0, 0, 0, 0, 0, 0, 10'000, 5000, true}),
                       tick(C(11'000, 5500), Expect{1000, 500, 0, 0, 1000, 500, 11'000, 5500, true}),
                       failedTick(Expect{1000, 500, 0, 0, 1000, 500, 0, 0, false}),
                       tick(C(12'000, 6000), Expect{0, 0, 0, 0, 1000, 500, 12'000, 6000, true}),
                       tick(C(13'000, 6100), Expect{1000, 100, 0, 0, 1000, 500, 13'000, 6100, true}),
                   }});
    // Unlike the router path, a failed read leaves the baselines alone, so the next good read
    // picks up everything since the last one: 12,000 - 10,000 = 2000 bytes, which adds 1 KB.
    all.push_back({"DialUpUnreadableStatisticsCountNothing",
                   Path::DialUp,
                   {},
                   {
                       tick(C(10'000, 5000), Expect{0, 0, 0, 0, 0, 0, 10'000, 5000, true}),
                       failedTick(Expect{0, 0, 0, 0, 0, 0, 10'000, 5000, false}),
                       // Two seconds since the last read count as one: no time is measured.
                       tick(C(12'000, 5100), Expect{2000, 100, 1, 0, 2000, 100, 12'000, 5100, true}),
                   }});
    // Each direction is the interface's growth less the SMB client's growth, held at 0. In the
    // second tick 1000 - 5000 received gives 0 instead of wrapping, and 1000 - 200 sent gives 800.
    // The SMB baseline outlives the second without an answer: 1,006,500 is measured from
    // 1,006,000, so 500 of the 1000 bytes remain. After the restart the whole 300 is new, which
    // leaves 700. The expected baselines are the interface's counters, uncorrected.
    all.push_back(
        {"SmbTrafficAboveTheInterfaceCountsZero",
         Path::RouterLan,
         kLanWithSmb,
         {
             tickNb(C(10'000, 5000), NetBios{1'000'000, 2'000'000}, Expect{0, 0, 0, 0, 0, 0, 10'000, 5000, true}),
             tickNb(C(11'000, 6000), NetBios{1'005'000, 2'000'200}, Expect{0, 800, 0, 0, 0, 800, 11'000, 6000, true}),
             tickNb(C(14'000, 6000), NetBios{1'006'000, 2'000'200},
                    Expect{2000, 0, 1, 0, 2000, 800, 14'000, 6000, true}),
             // The SMB client cannot be read: that second goes uncorrected.
             tickNb(C(15'000, 7000), std::nullopt, Expect{1000, 1000, 1, 0, 2000, 1000, 15'000, 7000, true}),
             tickNb(C(16'000, 7000), NetBios{1'006'500, 2'000'200},
                    Expect{500, 0, 1, 0, 2000, 1000, 16'000, 7000, true}),
             // The SMB counters started again (module reloaded): what they hold is new.
             tickNb(C(17'000, 8000), NetBios{300, 0}, Expect{700, 1000, 1, 0, 2000, 1000, 17'000, 8000, true}),
         }});
    // The first two ticks of the case above with the other setting: the SMB growth of 5000 and 200
    // bytes is ignored and the full 1000 counts in both directions.
    all.push_back(
        {"SmbCorrectionOffCountsEverything",
         Path::RouterLan,
         kLanWithoutSmb,
         {
             tickNb(C(10'000, 5000), NetBios{1'000'000, 2'000'000}, Expect{0, 0, 0, 0, 0, 0, 10'000, 5000, true}),
             tickNb(C(11'000, 6000), NetBios{1'005'000, 2'000'200},
                    Expect{1000, 1000, 0, 0, 1000, 1000, 11'000, 6000, true}),
         }});
    {
        // A link that carries 300000 bytes a second is dialled again between two ticks: its
        // counters start from 0 and climb back past the old baselines.
        Case c{
            "DialUpRedialNeverCountsMoreThanTheLinkCarried",
            Path::DialUp,
            {},
            {
                tick(C(700'000, 70'000)),
                tick(C(1'000'000, 100'000),
                     Expect{300'000, 30'000, 292, 29, 300'000, 30'000, 1'000'000, 100'000, true}),
                tick(C(0, 0), Expect{300'000, 30'000, 292, 29, 300'000, 30'000, 1'000'000, 100'000, false}),
                tick(C(300'000, 30'000)),
                tick(C(600'000, 60'000)),
                tick(C(900'000, 90'000), Expect{300'000, 30'000, 292, 29, 300'000, 30'000, 1'000'000, 100'000, false}),
                // Only the part above the old baselines counts.
                tick(C(1'200'000, 120'000),
                     Expect{200'000, 20'000, 487, 48, 300'000, 30'000, 1'200'000, 120'000, true}),
                tick(C(1'500'000, 150'000),
                     Expect{300'000, 30'000, 779, 77, 300'000, 30'000, 1'500'000, 150'000, true}),
            },
            300'000};
        // The price of waiting for the old baselines is that traffic goes missing from the totals:
        // 1,000,000 of the 1,200,000 bytes received since the redial are not counted, and the rest
        // adds 200,000 / 1024 = 195 KB, from 292 to 487.
        all.push_back(std::move(c));
    }
    {
        // The same redial on the router path. The read of 0 clears the baselines, the tick at
        // 300,000 only takes new ones, and the tick at 600,000 counts again, adding 292 KB to
        // reach 584. One second of traffic is left out, and no tick goes above the bound.
        Case c{"RouterLanRedialNeverCountsMoreThanTheLinkCarried",
               Path::RouterLan,
               kLan,
               {
                   tick(C(700'000, 70'000)),
                   tick(C(1'000'000, 100'000)),
                   tick(C(0, 0), Expect{300'000, 30'000, 292, 29, 300'000, 30'000, 0, 0, false}),
                   tick(C(300'000, 30'000), Expect{0, 0, 292, 29, 300'000, 30'000, 300'000, 30'000, true}),
                   tick(C(600'000, 60'000), Expect{300'000, 30'000, 584, 58, 300'000, 30'000, 600'000, 60'000, true}),
               },
               300'000};
        all.push_back(std::move(c));
    }
    // 5 GiB in a tick is cut to 4,294,967,295, the largest 32-bit value, and the kilobytes come
    // from that cut figure: 4,294,967,295 / 1024 = 4,194,303, not 5,242,880. The baseline keeps
    // the full 64-bit counter, so the excess is not carried into the next tick.
    all.push_back({"SecondAbove32BitsSaturates",
                   Path::DialUp,
                   {},
                   {
                       tick(C(1'000'000, 1'000'000)),
                       tick(C(1'000'000 + 5 * kGiB, 1'000'003), Expect{4'294'967'295u, 3, 4'194'303, 0, 4'294'967'295u,
                                                                       3, 1'000'000 + 5 * kGiB, 1'000'003, true}),
                   }});
    // A reset clears the maxima and baselines at once but leaves the last rates standing until the
    // next tick. The totals go on from where they were: 1124 - 100 = 1024 bytes take them from 4
    // to 5 KB.
    all.push_back({"ResetKeepsTheHourTotals",
                   Path::DialUp,
                   {},
                   {
                       tick(C(1'000'000, 1'000'000)),
                       tick(C(1'004'096, 1'002'048), Expect{4096, 2048, 4, 2, 4096, 2048, 1'004'096, 1'002'048, true}),
                       op(Op::Reset, Expect{4096, 2048, 4, 2, 0, 0, 0, 0, false}),
                       // The connection's counters were cleared with it.
                       tick(C(100, 50), Expect{0, 0, 4, 2, 0, 0, 100, 50, true}),
                       tick(C(1124, 1074), Expect{1024, 1024, 5, 3, 1024, 1024, 1124, 1074, true}),
                   }});
    // Loading settings, even the same ones, clears the rates and both sets of baselines but keeps
    // totals and maxima. Without the cleared SMB baselines, the 800 bytes between 1,000,100 and
    // 1,000,900 would still be pending; instead the last tick subtracts just 100 and gives 900.
    all.push_back(
        {"ReloadStartsTheBaselinesAndRatesAgain",
         Path::RouterLan,
         kLanWithSmb,
         {
             tickNb(C(10'000, 5000), NetBios{1'000'000, 2'000'000}, Expect{0, 0, 0, 0, 0, 0, 10'000, 5000, true}),
             tickNb(C(13'000, 7000), NetBios{1'000'100, 2'000'000},
                    Expect{2900, 2000, 2, 1, 2900, 2000, 13'000, 7000, true}),
             op(Op::Reload, Expect{0, 0, 2, 1, 2900, 2000, 0, 0, false}),
             // The SMB baselines went too: this second's SMB counters are taken, not subtracted.
             tickNb(C(14'000, 8000), NetBios{1'000'900, 2'000'000}, Expect{0, 0, 2, 1, 2900, 2000, 14'000, 8000, true}),
             tickNb(C(15'000, 8000), NetBios{1'001'000, 2'000'000},
                    Expect{900, 0, 2, 1, 2900, 2000, 15'000, 8000, true}),
         }});
    return all;
}

class SamplerTable : public ::testing::TestWithParam<Case> {};

// Replays the steps of one case in order. Within a step the clock moves first, then the sources
// are set, then the operation runs, and the figures are compared last.
TEST_P(SamplerTable, FollowsTheCounters) {
    const Case& c = GetParam();
    FakeClock clock;
    FakeDialer dialer;
    FakeInterfaceCounters nic;
    // Captured by reference in the sampler's SMB callback, so assigning it in a step changes what
    // the following call answers. It and the fakes are declared before the sampler so that they
    // outlive it.
    std::optional<NetBios> smb;
    const ConnHandle conn = dialer.addConnection("Line");
    constexpr ConnHandle kUnknownConn = 999;  // its statistics cannot be read
    TrafficSampler sampler({clock, &dialer, &nic, [&] { return smb; }});
    sampler.LoadSettings(c.settings);

    for (std::size_t i = 0; i < c.steps.size(); ++i) {
        const Step& step = c.steps[i];
        SCOPED_TRACE("step " + std::to_string(i));
        clock.advance(step.advanceMs);
        // Stays empty for operations other than a tick; the comparison at the end of the step
        // reads that as not counted.
        std::optional<TrafficTick> result;
        switch (step.op) {
            case Op::Tick:
                if (c.path == Path::DialUp) {
                    if (step.counters) {
                        LinkStatistics stats;
                        stats.bytesReceived = step.counters->received;
                        stats.bytesSent = step.counters->sent;
                        stats.connectDurationMs = 1000 * i;
                        dialer.setStatistics(conn, stats);
                    }
                    result = sampler.SampleRasTraffic(step.counters ? conn : kUnknownConn);
                    // The connect duration comes with the statistics, so it is there exactly when
                    // they could be read.
                    EXPECT_EQ(result->connectDurationMs.has_value(), step.counters.has_value());
                } else {
                    nic.next = step.counters;
                    smb = step.netBios;
                    result = sampler.SampleLanTraffic();
                    EXPECT_FALSE(result->connectDurationMs.has_value());
                }
                EXPECT_FALSE(result->lowTraffic.has_value());  // the rule is off
                break;
            case Op::LinkDown:
                sampler.OnLinkDown();
                break;
            case Op::Reset:
                sampler.ResetTrafficStats(conn);
                break;
            case Op::Reload:
                sampler.LoadSettings(c.settings);
                break;
        }
        const TrafficFigures& f = sampler.figures();
        // Checked on every step, including those without an expectation, so a jump between two
        // checked steps cannot go unnoticed. ASSERT ends the case here because the later steps
        // build on these figures.
        if (c.linkCarriesAtMost) {
            ASSERT_LE(f.recvPerSec, *c.linkCarriesAtMost);
            ASSERT_LE(f.sentPerSec, *c.linkCarriesAtMost);
        }
        if (step.expect) {
            const Expect& e = *step.expect;
            EXPECT_EQ(f.recvPerSec, e.recvPerSec);
            EXPECT_EQ(f.sentPerSec, e.sentPerSec);
            EXPECT_EQ(f.hour.recvKB, e.recvKB);
            EXPECT_EQ(f.hour.sentKB, e.sentKB);
            EXPECT_EQ(f.recvMaxPerSec, e.recvMax);
            EXPECT_EQ(f.sentMaxPerSec, e.sentMax);
            EXPECT_EQ(f.recvBase, e.recvBase);
            EXPECT_EQ(f.sentBase, e.sentBase);
            EXPECT_EQ(result && result->counted, e.counted);
        }
    }
    // Each interface read has to have used the configured index, here 4, and not some other
    // adapter.
    if (c.path == Path::RouterLan) {
        for (const unsigned index : nic.indexesRead) {
            ASSERT_EQ(index, c.settings.nicIndex);
        }
    }
}

// Using the case name instead of a number gives tests such as
// EdgeCases/SamplerTable.FollowsTheCounters/ResetKeepsTheHourTotals, which can be picked with a
// filter.
INSTANTIATE_TEST_SUITE_P(EdgeCases, SamplerTable, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return info.param.name; });

// ---- The rings ----

struct RingFixture {
    // The clock and the counters have to stay above the sampler: members are built in the order
    // they are declared, and the sampler is given both.
    FakeClock clock;
    FakeInterfaceCounters nic;
    // Starts away from 0 because a counter at 0 would not be taken as a baseline, and the second
    // tick would then count nothing.
    std::uint64_t received = 1'000'000;
    std::uint64_t sent = 1'000'000;
    TrafficSampler sampler{{clock, nullptr, &nic, {}}};

    RingFixture() { sampler.LoadSettings(kLan); }
    // One tick that counts `down` and `up` bytes (the first one of a link counts 0).
    TrafficTick tickWith(std::uint64_t down, std::uint64_t up) {
        // The counters are running totals, as an interface reports them, so the bytes of this tick
        // are added and the sampler gets them back by subtraction.
        received += down;
        sent += up;
        nic.next = C(received, sent);
        return sampler.SampleLanTraffic();
    }
};

// The first tick writes its 0 into entry 10 and the second writes 3000 into entry 11. An offset of
// 90 minutes shifts the minute and the hour but leaves the second alone.
TEST(TrafficRings, EntryIsTheSecondOfTheClock) {
    RingFixture r;
    r.clock.setUtcOffsetMinutes(90);           // the local second is the UTC second in every zone
    r.clock.setLocal(2024, 3, 5, 14, 20, 10);  // second 10
    r.tickWith(0, 0);
    r.clock.advance(1000);
    r.tickWith(3000, 300);
    EXPECT_EQ(r.sampler.rings().recv[11], 3000u);
    EXPECT_EQ(r.sampler.rings().sent[11], 300u);
    EXPECT_EQ(r.sampler.rings().recv[10], 0u);
}

// An entry is overwritten, not added to: the two ticks in second 0 leave 7000 there, not 12,000.
// Nothing clears an entry that gets no tick, so second 1 still holds the 100 bytes of a minute
// earlier.
TEST(TrafficRings, TwoTicksInOneSecondWriteTheSameEntryAndASkippedSecondKeepsTheOldOne) {
    RingFixture r;
    r.clock.setLocal(2024, 3, 5, 14, 20, 0);
    r.tickWith(0, 0);
    for (int s = 1; s < 60; ++s) {  // a minute of 100 bytes a second
        r.clock.advance(1000);
        r.tickWith(100, 10);
    }
    r.clock.advance(1000);  // 14:21:00
    r.tickWith(5000, 50);
    r.clock.advance(400);  // 14:21:00.400: a late timer, the same second
    r.tickWith(7000, 70);
    EXPECT_EQ(r.sampler.rings().recv[0], 7000u);
    EXPECT_EQ(r.sampler.rings().sent[0], 70u);
    r.clock.advance(1600);  // 14:21:02: second 1 had no tick
    r.tickWith(9000, 90);
    EXPECT_EQ(r.sampler.rings().recv[1], 100u);  // still what the last minute wrote
    EXPECT_EQ(r.sampler.rings().recv[2], 9000u);
}

// A tick that counts nothing still writes to the ring, and what it writes is the current rate.
// That is why 4000 shows up again in entries 2 and 3, after an unreadable handle and after handle
// 0.
TEST(TrafficRings, UncountedTicksWriteTheLastFiguresAndZeroAfterLinkDown) {
    FakeClock clock;
    FakeDialer dialer;
    const ConnHandle conn = dialer.addConnection("Line");
    TrafficSampler sampler({clock, &dialer, nullptr, {}});
    LinkStatistics stats;
    stats.bytesReceived = 10'000;
    stats.bytesSent = 10'000;
    clock.setLocal(2024, 3, 5, 14, 20, 0);
    dialer.setStatistics(conn, stats);
    sampler.SampleRasTraffic(conn);
    clock.advance(1000);
    stats.bytesReceived += 4000;
    dialer.setStatistics(conn, stats);
    sampler.SampleRasTraffic(conn);
    clock.advance(1000);
    sampler.SampleRasTraffic(777);  // unreadable
    EXPECT_EQ(sampler.rings().recv[2], 4000u);
    clock.advance(1000);
    sampler.SampleRasTraffic(0);  // no connection
    EXPECT_EQ(sampler.rings().recv[3], 4000u);
    // Sets the rates to 0, so the next uncounted tick writes 0 instead of repeating 4000.
    sampler.OnLinkDown();
    clock.advance(1000);
    sampler.SampleRasTraffic(0);
    EXPECT_EQ(sampler.rings().recv[4], 0u);
    EXPECT_EQ(sampler.rings().recv[1], 4000u);  // the rings are never cleared
}

// ---- The low-traffic rule ----

struct LowCase {
    // Which direction has to be quiet: 0 download, 1 upload, 2 either of them, 3 both. The rule
    // does not fire for other values.
    int offReason;
    bool downQuiet;  // the last minute received under 10000 bytes
    bool upQuiet;
    bool fires;
};

// 100 bytes a second make 6000 in a minute (quiet), 200 make 12000 (busy).
constexpr std::uint64_t kQuietRate = 100;
constexpr std::uint64_t kBusyRate = 200;

// Crosses six reasons with quiet and busy in each direction, 24 cases in all. The values 4 and -1
// lie just outside the known range and must not fire even when both directions are quiet.
std::vector<LowCase> lowCases() {
    std::vector<LowCase> all;
    for (int reason : {0, 1, 2, 3, 4, -1}) {
        for (bool downQuiet : {true, false}) {
            for (bool upQuiet : {true, false}) {
                bool fires = false;
                switch (reason) {
                    case 0:
                        fires = downQuiet;
                        break;
                    case 1:
                        fires = upQuiet;
                        break;
                    case 2:
                        fires = downQuiet || upQuiet;
                        break;
                    case 3:
                        fires = downQuiet && upQuiet;
                        break;
                    default:
                        break;
                }
                all.push_back({reason, downQuiet, upQuiet, fires});
            }
        }
    }
    return all;
}

class LowTrafficRule : public ::testing::TestWithParam<LowCase> {};

// Fills the rings with a steady rate in each direction and checks that the tick itself and a
// separate CheckLowTraffic call come to the same verdict.
TEST_P(LowTrafficRule, FiresByDirection) {
    const LowCase& c = GetParam();
    RingFixture r;
    // Replaces the settings loaded by the fixture. It has to come before the first tick, since
    // loading settings drops the baselines.
    r.sampler.LoadSettings({.nicIndex = 4, .offNetwork = true, .offReason = c.offReason});
    const std::uint64_t down = c.downQuiet ? kQuietRate : kBusyRate;
    const std::uint64_t up = c.upQuiet ? kQuietRate : kBusyRate;
    r.tickWith(0, 0);
    TrafficTick last;
    // The tick before the loop wrote a 0 into one entry. Sixty more, a second apart, go once round
    // the ring and replace it, so the sums are exactly 60 * 100 = 6000 or 60 * 200 = 12,000.
    for (int s = 0; s < 60; ++s) {  // every entry written once more
        r.clock.advance(1000);
        last = r.tickWith(down, up);
    }
    ASSERT_EQ(last.lowTraffic.has_value(), c.fires);
    ASSERT_EQ(r.sampler.CheckLowTraffic().has_value(), c.fires);
    if (c.fires) {
        EXPECT_EQ(last.lowTraffic->down, 60 * down);
        EXPECT_EQ(last.lowTraffic->up, 60 * up);
    }
    // With the rule off nothing fires, whatever the rings hold.
    r.sampler.LoadSettings({.nicIndex = 4, .offNetwork = false, .offReason = c.offReason});
    EXPECT_FALSE(r.sampler.CheckLowTraffic().has_value());
}

// Test names cannot contain a minus sign, so reason -1 with a quiet download and a busy upload
// reads ReasonMinus1DownQuietUpBusy.
INSTANTIATE_TEST_SUITE_P(EveryReason, LowTrafficRule, ::testing::ValuesIn(lowCases()), [](const auto& info) {
    const LowCase& c = info.param;
    return "Reason" + std::string(c.offReason < 0 ? "Minus" : "") +
           std::to_string(c.offReason < 0 ? -c.offReason : c.offReason) + (c.downQuiet ? "DownQuiet" : "DownBusy") +
           (c.upQuiet ? "UpQuiet" : "UpBusy");
});

TEST(LowTrafficRuleSums, ThresholdIsStrictAndUnwrittenEntriesAreZero) {
    RingFixture r;
    r.sampler.LoadSettings({.nicIndex = 4, .offNetwork = true, .offReason = 0});
    r.clock.setLocal(2024, 3, 5, 14, 20, 0);
    // A fresh program: 59 entries never written count 0, so 9999 bytes in one second is quiet...
    r.tickWith(0, 0);
    r.clock.advance(1000);
    const TrafficTick quiet = r.tickWith(9999, 0);
    ASSERT_TRUE(quiet.lowTraffic.has_value());
    EXPECT_EQ(quiet.lowTraffic->down, 9999u);
    EXPECT_EQ(lowTrafficLineText(*quiet.lowTraffic), "9999 bytes download / 0 bytes upload");
    // ... and 10000 is not.
    r.clock.advance(1000);
    // The new second adds 1 byte to the 9999 still in the ring. That makes exactly 10000, which is
    // no longer under the limit.
    EXPECT_FALSE(r.tickWith(1, 0).lowTraffic.has_value());
}

// Each entry is capped at 4,294,967,295, so a full ring adds up to 257,698,037,700 bytes, more
// than 32 bits hold and far over the limit. Only the download is judged, as the reason is 0.
TEST(LowTrafficRuleSums, AFastMinuteDoesNotWrapIntoQuiet) {
    RingFixture r;
    r.sampler.LoadSettings({.nicIndex = 4, .offNetwork = true, .offReason = 0});
    r.tickWith(0, 0);
    TrafficTick last;
    for (int s = 0; s < 60; ++s) {  // 60 x (2^32 - 1) bytes: a 32-bit sum would wrap to a small number
        r.clock.advance(1000);
        last = r.tickWith(5 * kGiB, 20'000);
    }
    EXPECT_FALSE(last.lowTraffic.has_value());
}

// ---- Commands and sources ----

TEST(TrafficSamplerReset, ClearsTheConnectionsCountersOnlyWithAConnection) {
    FakeClock clock;
    FakeDialer dialer;
    const ConnHandle conn = dialer.addConnection("Line");
    TrafficSampler sampler({clock, &dialer, nullptr, {}});
    // Handle 0 stands for no connection: the sampler has nothing to clear at the dialer and must
    // not call it.
    sampler.ResetTrafficStats(0);
    EXPECT_EQ(dialer.count("clearStatistics"), 0u);
    sampler.ResetTrafficStats(conn);
    ASSERT_EQ(dialer.count("clearStatistics"), 1u);
    EXPECT_EQ(dialer.calls("clearStatistics")[0].handle, conn);
}

TEST(TrafficSamplerTexts, ResetKeepsTheKilobytesOfTheDownloadLine) {
    FakeClock clock;
    FakeDialer dialer;
    const ConnHandle conn = dialer.addConnection("Line");
    TrafficSampler sampler({clock, &dialer, nullptr, {}});
    LinkStatistics stats;
    stats.bytesReceived = 1'000'000;
    stats.bytesSent = 1'000'000;
    dialer.setStatistics(conn, stats);
    sampler.SampleRasTraffic(conn);
    stats.bytesReceived += 6 * 1024;
    dialer.setStatistics(conn, stats);
    sampler.SampleRasTraffic(conn);
    EXPECT_EQ(downloadLineText(kLanguageEnglish, sampler.figures()),
              "6144 bytes received/s (max = 6144 bytes/s) (6 kilobytes received)");
    // Also clears the statistics held by the fake dialer, so the next tick reads 0 without the
    // test setting it. That tick counts with a rate of 0, and the 6 KB (6144 / 1024) stay in the
    // line.
    sampler.ResetTrafficStats(conn);
    const TrafficTick first = sampler.SampleRasTraffic(conn);  // the cleared counters read 0
    ASSERT_TRUE(first.counted);
    EXPECT_EQ(downloadLineText(kLanguageEnglish, sampler.figures()),
              "0 bytes received/s (max = 0 bytes/s) (6 kilobytes received)");
    EXPECT_EQ(uploadLineText(kLanguageFrench, sampler.figures()),
              "0 octets envoyés/s (max = 0 octets/s) (0 kilo-octets envoyés)");
}

// Without a dialer a dial-up tick is not counted and has no duration, whereas without interface
// counters a router tick does count, with a rate of 0.
TEST(TrafficSamplerSources, MissingSourcesCountNothingOrZero) {
    FakeClock clock;
    TrafficSampler sampler({clock, nullptr, nullptr, {}});
    // These settings ask for the SMB correction although the sampler was given an empty function,
    // so the tick has to manage without it.
    sampler.LoadSettings(kLanWithSmb);
    const TrafficTick ras = sampler.SampleRasTraffic(5);
    EXPECT_FALSE(ras.counted);
    EXPECT_FALSE(ras.connectDurationMs.has_value());
    const TrafficTick lan = sampler.SampleLanTraffic();  // no counters: a read of 0
    EXPECT_TRUE(lan.counted);
    EXPECT_EQ(sampler.figures().recvPerSec, 0u);
}

// The wrapper is made once but goes to the library on each call, so a changed answer or a released
// library takes effect at once.
TEST(TrafficSamplerSources, SupportLibraryFunctionIsLookedUpAtEachCall) {
    int calls = 0;
    int answer = 1;
    SupportFunctions functions;
    functions.getNetBiosStats = [&](unsigned long long* received, unsigned long long* sent) {
        ++calls;
        *received = 1234;
        *sent = 5678;
        return answer;
    };
    SupportLibrary library(functions);
    const NetBiosStats stats = netBiosStatsOf(library);
    ASSERT_EQ(stats(), (std::optional<NetBios>(NetBios{1234, 5678})));
    // The function still fills in both numbers, but a return value of 0 marks them as not valid
    // and the result is empty.
    answer = 0;
    EXPECT_EQ(stats(), std::nullopt);
    library.release();  // the close-down gives the library up: never called again
    EXPECT_EQ(stats(), std::nullopt);
    // Two calls from three requests: the one after the release was answered without reaching the
    // function.
    EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace quibnet
