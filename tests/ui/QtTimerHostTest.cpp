/*
 * Runs QtTimerHost through the shared timer contract checks on a real QEventLoop, then reads back
 * which period it keeps for a requested one.
 */
#include "platform/qt/QtTimerHost.h"

#include <gtest/gtest.h>

#include <QEventLoop>

#include "fakes/LoopContracts.h"

namespace quibnet {
namespace {

TEST(QtTimerHost, KeepsTheTimerHostContract) {
    for (const auto check : {&test::timer_host_contract::restartChangesThePeriod,
                             &test::timer_host_contract::handlerMayStopAndStartTimersInsideItsTick}) {
        // A fresh host and loop for each check, so no timer or exit code carries over.
        QtTimerHost timers;
        QEventLoop loop;
        check(timers, test::LoopDriver{[&] { return loop.exec(); }, [&](int code) { loop.exit(code); }, nullptr});
    }
}

TEST(QtTimerHost, PeriodsBelowTheMinimumAreRaised) {
    QtTimerHost timers;
    // A timer that was never started reads as 0.
    EXPECT_EQ(timers.intervalMs(1), 0);
    timers.start(1, 0);
    EXPECT_EQ(timers.intervalMs(1), static_cast<int>(kMinTimerPeriodMs));
    timers.start(1, 250);
    EXPECT_EQ(timers.intervalMs(1), 250);
    EXPECT_TRUE(timers.running(1));
    timers.stop(1);
    EXPECT_FALSE(timers.running(1));
}

}  // namespace
}  // namespace quibnet
