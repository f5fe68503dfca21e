#include "fakes/FakeTimerHost.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

#include "fakes/FakeClock.h"
#include "fakes/LoopContracts.h"

namespace quibnet::test {
namespace {

using Tick = std::pair<int, std::int64_t>;  // id, monotonic ms since the test began

class FakeTimerHostTest : public ::testing::Test {
protected:
    FakeTimerHostTest() {
        timers.setHandler([this](int id) { ticks.emplace_back(id, clock.monotonicMs() - t0); });
    }

    FakeClock clock;
    const std::int64_t t0 = clock.monotonicMs();
    FakeTimerHost timers{clock};
    std::vector<Tick> ticks;
};

TEST_F(FakeTimerHostTest, AdvanceFiresTicksInTimeOrderAtTheirOwnTimes) {
    timers.start(1, 30);
    timers.start(2, 20);
    timers.start(3, 60);  // ties with 1 and 2 at 60: the one started first goes first
    EXPECT_EQ(timers.advance(100), 9);
    const std::vector<Tick> expected = {{2, 20}, {1, 30}, {2, 40}, {1, 60}, {2, 60},
                                        {3, 60}, {2, 80}, {1, 90}, {2, 100}};
    EXPECT_EQ(ticks, expected);
    EXPECT_EQ(clock.monotonicMs() - t0, 100);
    EXPECT_EQ(timers.nextTickIn(1), 20);
}

TEST_F(FakeTimerHostTest, StartRestartsARunningTimerWithTheNewPeriod) {
    timers.start(1, 100);
    timers.advance(90);
    timers.start(1, 50);  // next tick 50 ms from now, not at 100
    timers.advance(120);
    const std::vector<Tick> expected = {{1, 140}, {1, 190}};
    EXPECT_EQ(ticks, expected);
    EXPECT_EQ(timers.period(1), 50);
}

// What a handler does inside its own tick has the last word over the host's re-arming.
TEST_F(FakeTimerHostTest, HandlerMayStopAndStartTimersInsideItsTick) {
    timers.setHandler([this](int id) {
        ticks.emplace_back(id, clock.monotonicMs() - t0);
        if (id == 1) {
            timers.stop(1);
            timers.start(2, 15);
        } else if (id == 2 && ticks.size() == 3) {
            timers.start(2, 100);
        }
    });
    timers.start(1, 10);
    timers.advance(200);
    const std::vector<Tick> expected = {{1, 10}, {2, 25}, {2, 40}, {2, 140}};
    EXPECT_EQ(ticks, expected);
    EXPECT_FALSE(timers.running(1));
}

TEST_F(FakeTimerHostTest, ShortPeriodsTickAtTheMinimumAndAreRecordedAsAsked) {
    timers.start(7, 0);
    EXPECT_EQ(timers.advance(kMinTimerPeriodMs * 3), 3);
    EXPECT_EQ(timers.period(7), 0);
    const std::vector<FakeTimerHost::Call> expected = {{FakeTimerHost::Call::Kind::start, 7, 0}};
    EXPECT_EQ(timers.calls(), expected);
}

TEST_F(FakeTimerHostTest, LateTicksAreNotCaughtUp) {
    timers.start(1, 100);
    clock.advance(1'050);  // a worker's wait moved the shared clock far past ten ticks
    EXPECT_EQ(timers.advance(0), 1);
    EXPECT_EQ(timers.nextTickIn(1), 100);
}

TEST_F(FakeTimerHostTest, FireTicksOnlyRunningTimersAndKeepsTheSchedule) {
    EXPECT_FALSE(timers.fire(4));
    timers.start(4, 1'000);
    timers.advance(400);
    EXPECT_TRUE(timers.fire(4));
    EXPECT_EQ(timers.nextTickIn(4), 600);
    timers.stop(4);
    timers.stop(5);  // never started: nothing happens, but the call is recorded
    EXPECT_FALSE(timers.fire(4));
    EXPECT_EQ(ticks, (std::vector<Tick>{{4, 400}}));
    EXPECT_EQ(timers.runningIds(), std::vector<int>{});
    using K = FakeTimerHost::Call::Kind;
    const std::vector<FakeTimerHost::Call> expected = {{K::start, 4, 1'000}, {K::stop, 4, 0}, {K::stop, 5, 0}};
    EXPECT_EQ(timers.calls(), expected);
}

TEST(FakeTimerHostOwnTime, WorksWithoutAClock) {
    FakeTimerHost timers;
    int count = 0;
    timers.setHandler([&](int) { ++count; });
    timers.start(1, 250);
    EXPECT_EQ(timers.advance(1'000), 4);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(timers.runningIds(), std::vector<int>{1});
}

}  // namespace
}  // namespace quibnet::test

namespace quibnet::test {
namespace {

// The fake keeps the same contract as the real hosts, on fake time (a millisecond per turn).
TEST(FakeTimerHostContract, KeepsTheTimerHostContract) {
    for (const auto check : {&timer_host_contract::restartChangesThePeriod,
                             &timer_host_contract::handlerMayStopAndStartTimersInsideItsTick}) {
        FakeClock clock;
        FakeTimerHost timers(clock);
        std::optional<int> exitCode;
        check(timers, LoopDriver{[&] {
                                     while (!exitCode) {
                                         timers.advance(1);
                                     }
                                     return *exitCode;
                                 },
                                 [&](int code) { exitCode = code; }, nullptr});
    }
}

}  // namespace
}  // namespace quibnet::test
