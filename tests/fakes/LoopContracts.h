#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/MainThread.h"
#include "platform/TimerHost.h"

namespace quibnet::test {

// How a contract check drives an event loop: run() runs it on the calling thread (which becomes
// the engine thread) until exit(code) is called from inside a tick or a call, and returns code.
// pendingCalls (MainThread checks only) tells how many calls wait in the loop's queue.
struct LoopDriver {
    std::function<int()> run;
    std::function<void(int code)> exit;
    std::function<std::size_t()> pendingCalls;
};

// The behaviour every MainThread with a real loop promises (sd-event, Qt), checked with real
// threads. Each check needs a fresh MainThread whose loop has not run yet, and runs the loop once.
// Waits are bounded by events; a check that goes wrong fails or hits the test's time limit.
namespace main_thread_contract {
// 8 workers each post then send, 300 times, while the loop runs: all run, in each worker's
// order, on the engine thread.
void workersSendWhileTheLoopRuns(MainThread& main, const LoopDriver& loop);
// On the engine thread send runs fn before it returns, post runs it after the current call.
void sendOnTheEngineThreadRunsDirectly(MainThread& main, const LoopDriver& loop);
// A worker's send waiting while the loop ends comes back false, fn never run; so do later ones.
void sendBlockedWhileTheLoopEndsReturnsFalse(MainThread& main, const LoopDriver& loop);
// A worker told to stop gives up a call not yet started, and waits for the end of one running.
void stoppedSenderGivesUpOnlyWhatHasNotStarted(MainThread& main, const LoopDriver& loop);
}  // namespace main_thread_contract

// The behaviour every TimerHost promises, on its loop. Each check needs a fresh host.
namespace timer_host_contract {
// A restart takes the new period in both directions (longer: silent; shorter: ticks soon).
void restartChangesThePeriod(TimerHost& timers, const LoopDriver& loop);
// A handler stops itself, restarts itself, stops another and starts a new timer inside its tick.
void handlerMayStopAndStartTimersInsideItsTick(TimerHost& timers, const LoopDriver& loop);
}  // namespace timer_host_contract

}  // namespace quibnet::test
