#include "fakes/LoopContracts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <optional>
#include <thread>
#include <vector>

namespace quibnet::test {

namespace {

// Long enough never to come due in a check, short enough that a broken restart shows in one.
constexpr std::int64_t kNeverMs = 60'000;
// A check that goes wrong ends its loop with kWatchdogExit after this, instead of hanging.
constexpr std::int64_t kWatchdogMs = 10'000;
constexpr int kWatchdogExit = 99;

// The engine thread holds still (busy in a call) until a worker's call is queued behind it.
void waitForPending(const LoopDriver& loop, std::size_t count) {
    while (loop.pendingCalls() < count) {
        std::this_thread::yield();
    }
}

}  // namespace

namespace main_thread_contract {

void workersSendWhileTheLoopRuns(MainThread& main, const LoopDriver& loop) {
    constexpr int kWorkers = 8;
    constexpr int kRounds = 300;
    // Touched only on the engine thread, which is what send and post promise.
    std::vector<int> postsRun(kWorkers, 0);
    std::vector<int> sendsRun(kWorkers, 0);
    int finished = 0;
    bool inOrder = true;
    bool onEngine = true;
    std::atomic<int> refused{0};
    std::atomic<int> workersOnEngine{0};
    std::vector<std::jthread> workers;
    main.post([&] {
        for (int w = 0; w < kWorkers; ++w) {
            workers.emplace_back([&, w] {
                if (main.onEngineThread()) {
                    ++workersOnEngine;
                }
                for (int n = 0; n < kRounds; ++n) {
                    if (!main.post([&, w] { ++postsRun[w]; })) {
                        ++refused;
                    }
                    const bool sent = main.send([&, w, n] {
                        // The post made just before by the same worker has run: one queue, in order.
                        inOrder = inOrder && postsRun[w] == n + 1 && sendsRun[w] == n;
                        onEngine = onEngine && main.onEngineThread();
                        ++sendsRun[w];
                    });
                    if (!sent) {
                        ++refused;
                    }
                }
                main.post([&] {
                    if (++finished == kWorkers) {
                        loop.exit(0);
                    }
                });
            });
        }
    });
    EXPECT_EQ(loop.run(), 0);
    workers.clear();
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(workersOnEngine, 0);
    EXPECT_TRUE(inOrder);
    EXPECT_TRUE(onEngine);
    EXPECT_EQ(sendsRun, std::vector<int>(kWorkers, kRounds));
}

void sendOnTheEngineThreadRunsDirectly(MainThread& main, const LoopDriver& loop) {
    std::vector<int> order;
    EXPECT_TRUE(main.onEngineThread());
    EXPECT_TRUE(main.send([&] { order.push_back(1); }));  // before the loop runs: at once too
    EXPECT_EQ(order, std::vector<int>{1});
    main.post([&] {
        main.post([&] {
            order.push_back(4);
            loop.exit(0);
        });
        EXPECT_TRUE(main.send([&] {
            order.push_back(2);
            EXPECT_TRUE(main.send([&] { order.push_back(3); }));  // nested: still direct
        }));
        EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    });
    EXPECT_EQ(loop.run(), 0);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
}

void sendBlockedWhileTheLoopEndsReturnsFalse(MainThread& main, const LoopDriver& loop) {
    std::atomic<bool> ran{false};
    std::optional<bool> result;
    std::jthread worker;
    // The engine is busy in a call when the worker's send arrives, and that call ends the loop.
    main.post([&] {
        worker = std::jthread([&] { result = main.send([&] { ran = true; }); });
        waitForPending(loop, 1);
        loop.exit(5);
    });
    EXPECT_EQ(loop.run(), 5);
    worker.join();
    EXPECT_EQ(result, false);

    // Later calls, from a worker or from the engine thread, are refused at once.
    std::optional<bool> late;
    std::jthread([&] { late = main.send([&] { ran = true; }); }).join();
    EXPECT_EQ(late, false);
    EXPECT_FALSE(main.send([&] { ran = true; }));
    EXPECT_FALSE(main.post([&] { ran = true; }));
    EXPECT_FALSE(ran);
}

void stoppedSenderGivesUpOnlyWhatHasNotStarted(MainThread& main, const LoopDriver& loop) {
    // First worker: told to stop while its call waits behind a busy engine.
    std::atomic<bool> queuedRan{false};
    std::atomic<bool> gaveUp{false};
    std::optional<bool> queuedResult;
    std::jthread queued;
    // Second worker: told to stop while the engine runs its call.
    std::atomic<bool> started{false};
    std::atomic<bool> release{false};
    bool finished = false;
    bool finishedWhenReturned = false;
    std::optional<bool> runningResult;
    std::jthread running;
    std::jthread controller;

    main.post([&] {
        queued = std::jthread([&](std::stop_token stop) {
            queuedResult = main.send([&] { queuedRan = true; }, stop);
            gaveUp = true;
            gaveUp.notify_one();
        });
        waitForPending(loop, 1);
        queued.request_stop();
        gaveUp.wait(false);
        EXPECT_EQ(loop.pendingCalls(), 0u);  // taken back out of the queue

        running = std::jthread([&](std::stop_token stop) {
            runningResult = main.send(
                [&] {
                    started = true;
                    started.notify_one();
                    release.wait(false);
                    finished = true;
                },
                stop);
            finishedWhenReturned = finished;
            main.post([&] { loop.exit(0); });
        });
        controller = std::jthread([&] {
            started.wait(false);
            running.request_stop();
            release = true;
            release.notify_one();
        });
    });
    EXPECT_EQ(loop.run(), 0);
    running.join();
    EXPECT_EQ(queuedResult, false);
    EXPECT_FALSE(queuedRan);
    EXPECT_EQ(runningResult, true);
    EXPECT_TRUE(finishedWhenReturned);
}

}  // namespace main_thread_contract

namespace timer_host_contract {

void restartChangesThePeriod(TimerHost& timers, const LoopDriver& loop) {
    std::map<int, int> ticks;
    timers.setHandler([&](int id) {
        ++ticks[id];
        if (id == 4) {
            loop.exit(kWatchdogExit);
        } else if (ticks[2] >= 3 && ticks[3] >= 3) {
            loop.exit(0);
        }
    });
    timers.start(1, 5);
    timers.start(1, kNeverMs);  // made longer: must stay silent while 2 ticks three times
    timers.start(2, 20);
    timers.start(3, kNeverMs);
    timers.start(3, 5);  // made shorter: must tick long before the watchdog
    timers.start(4, kWatchdogMs);
    EXPECT_EQ(loop.run(), 0);
    EXPECT_EQ(ticks[1], 0);
    EXPECT_TRUE(timers.running(1));
    EXPECT_TRUE(timers.running(3));
}

// The host's own re-arming after a tick must not undo what the handler did inside it. Timer 4
// might tick before 3 on a loaded machine, so only "no tick after the stop" is asserted.
void handlerMayStopAndStartTimersInsideItsTick(TimerHost& timers, const LoopDriver& loop) {
    std::map<int, int> ticks;
    int ticksOf4WhenStopped = -1;
    timers.setHandler([&](int id) {
        ++ticks[id];
        switch (id) {
            case 1:
                timers.stop(1);
                break;
            case 2:
                timers.start(2, kNeverMs);
                break;
            case 3:
                if (ticks[3] == 1) {
                    ticksOf4WhenStopped = ticks[4];
                    timers.stop(4);
                    timers.start(5, 5);
                } else if (ticks[3] == 20) {
                    loop.exit(0);
                }
                break;
            case 6:
                loop.exit(kWatchdogExit);
                break;
            default:
                break;
        }
    });
    timers.start(1, 5);
    timers.start(2, 5);
    timers.start(3, 5);
    timers.start(4, 20);
    timers.start(6, kWatchdogMs);
    EXPECT_EQ(loop.run(), 0);
    EXPECT_EQ(ticks[1], 1);
    EXPECT_FALSE(timers.running(1));
    EXPECT_EQ(ticks[2], 1);
    EXPECT_TRUE(timers.running(2));
    EXPECT_EQ(ticks[4], ticksOf4WhenStopped);
    EXPECT_FALSE(timers.running(4));
    EXPECT_GE(ticks[5], 1);
    timers.stop(7);  // never started: nothing happens
    EXPECT_FALSE(timers.running(7));
}

}  // namespace timer_host_contract

}  // namespace quibnet::test
