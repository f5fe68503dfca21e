/*
 * Runs the real Linux loop through the shared main-thread and timer contracts, then checks how it
 * ends and how it takes signals. Each case builds its own loop with makeLoop(), and driverOf()
 * gives the contract checks the run, exit and pending-call hooks they need. Work is queued or
 * hooks are set first, then run() blocks until exit() supplies the code it returns. Once run() has
 * returned, the loop's main thread refuses further calls.
 */
#include "platform/linux/EventLoop.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <optional>
#include <thread>

#include "fakes/LoopContracts.h"

namespace quibnet {
namespace {

using test::LoopDriver;

std::unique_ptr<EventLoop> makeLoop() {
    auto loop = EventLoop::create();
    if (!loop.ok()) {
        // ADD_FAILURE records the error without leaving the function, so callers still have to
        // assert on the pointer before using it.
        ADD_FAILURE() << loop.error().text;
        return nullptr;
    }
    return std::move(loop).value();
}

// The three lambdas hold the loop by reference, so the driver must not outlive it.
LoopDriver driverOf(EventLoop& loop) {
    return LoopDriver{[&] { return loop.run(); }, [&](int code) { loop.exit(code); },
                      [&] { return loop.mainThread().pendingCalls(); }};
}

// One check per case, each on a fresh loop (a loop runs once).
struct MainThreadCase {
    const char* name;
    void (*check)(MainThread&, const LoopDriver&);
};
const MainThreadCase kMainThreadCases[] = {
    {"workersSendWhileTheLoopRuns", &test::main_thread_contract::workersSendWhileTheLoopRuns},
    {"sendOnTheEngineThreadRunsDirectly", &test::main_thread_contract::sendOnTheEngineThreadRunsDirectly},
    {"sendBlockedWhileTheLoopEndsReturnsFalse", &test::main_thread_contract::sendBlockedWhileTheLoopEndsReturnsFalse},
    {"stoppedSenderGivesUpOnlyWhatHasNotStarted",
     &test::main_thread_contract::stoppedSenderGivesUpOnlyWhatHasNotStarted},
};

TEST(EventLoopMainThread, KeepsTheMainThreadContract) {
    for (const MainThreadCase& c : kMainThreadCases) {
        SCOPED_TRACE(c.name);
        auto loop = makeLoop();
        ASSERT_TRUE(loop);
        c.check(loop->mainThread(), driverOf(*loop));
        EXPECT_TRUE(loop->mainThread().closed());
    }
}

TEST(EventLoopTimerHost, KeepsTheTimerHostContract) {
    for (const auto check : {&test::timer_host_contract::restartChangesThePeriod,
                             &test::timer_host_contract::handlerMayStopAndStartTimersInsideItsTick}) {
        auto loop = makeLoop();
        ASSERT_TRUE(loop);
        check(loop->timers(), driverOf(*loop));
    }
}

TEST(EventLoopTimerHost, SendFromATickRunsDirectly) {
    auto loop = makeLoop();
    ASSERT_TRUE(loop);
    bool sent = false;
    // The tick stops its own timer and then sends from the loop's thread. The send has to run
    // inline, because the loop is busy in this handler and could not serve a queued call.
    loop->timers().setHandler([&](int) {
        loop->timers().stop(1);
        EXPECT_TRUE(loop->mainThread().send([&] { sent = true; }));
        EXPECT_TRUE(sent);
        loop->exit(0);
    });
    loop->timers().start(1, 5);
    EXPECT_EQ(loop->run(), 0);
}

// The loop on an engine thread of its own: exit asked from another thread travels as a call.
TEST(EventLoop, ExitFromAnotherThreadEndsRunWithItsCode) {
    auto loop = makeLoop();
    ASSERT_TRUE(loop);
    std::atomic<bool> started{false};
    int code = -1;
    std::jthread engine([&] { code = loop->run(); });
    loop->mainThread().post([&] {
        started = true;
        started.notify_one();
    });
    // Holds exit() back until a posted call has run, which proves that run() is under way;
    // otherwise this could turn into the exit-before-run case.
    started.wait(false);
    EXPECT_FALSE(loop->onLoopThread());
    EXPECT_FALSE(loop->mainThread().onEngineThread());
    loop->exit(3);
    // The join orders the engine's write to code before the read below, so a plain int is enough.
    engine.join();
    EXPECT_EQ(code, 3);
}

TEST(EventLoop, ExitBeforeRunEndsRunAtOnce) {
    auto loop = makeLoop();
    ASSERT_TRUE(loop);
    bool ran = false;
    loop->mainThread().post([&] { ran = true; });
    loop->exit(4);
    EXPECT_EQ(loop->run(), 4);
    EXPECT_FALSE(ran);  // dropped: the loop ended before its turn
    EXPECT_FALSE(loop->mainThread().post([] {}));
}

bool blockedInThisThread(int signo) {
    sigset_t mask;
    // With a null new set the mask is only read, and SIG_SETMASK has no effect.
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    return sigismember(&mask, signo) == 1;
}

TEST(EventLoop, SignalHooksRunOnTheLoopAndTheMaskIsRestored) {
    for (const int signo : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signo);
        ASSERT_FALSE(blockedInThisThread(signo));
        {
            auto loop = makeLoop();
            ASSERT_TRUE(loop);
            int replaced = 0;
            ASSERT_TRUE(loop->onSignal(signo, [&](int) { ++replaced; }).ok());
            // A second hook for the same signal replaces the first, so replaced stays 0. Adding
            // the number shows that the hook received it: SIGTERM, 15, ends run() with 115.
            ASSERT_TRUE(loop->onSignal(signo, [&](int s) { loop->exit(100 + s); }).ok());
            EXPECT_TRUE(blockedInThisThread(signo));
            // Aimed at this thread, where it is blocked, so it waits for the loop's signalfd.
            ASSERT_EQ(pthread_kill(pthread_self(), signo), 0);
            EXPECT_EQ(loop->run(), 100 + signo);
            EXPECT_EQ(replaced, 0);
            // One more that arrives after the end is dropped, not left to kill the process.
            ASSERT_EQ(pthread_kill(pthread_self(), signo), 0);
        }
        // Checked after the inner scope, since destroying the loop is what restores the mask.
        EXPECT_FALSE(blockedInThisThread(signo));
    }
}

TEST(EventLoop, InvalidSignalIsAnError) {
    auto loop = makeLoop();
    ASSERT_TRUE(loop);
    const Result<void> r = loop->onSignal(-1, [](int) {});
    ASSERT_FALSE(r.ok());
    EXPECT_FALSE(r.error().text.empty());
}

}  // namespace
}  // namespace quibnet
