#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "platform/TimerHost.h"

namespace quibnet::test {

class FakeClock;

// Timers that tick only when the test says so. Records every start and stop. With a FakeClock,
// advance() moves that clock and fires the due ticks in time order; without one it keeps a
// time line of its own starting at 0. Like the real hosts, periods under kMinTimerPeriodMs
// tick at kMinTimerPeriodMs, and late ticks are not caught up. Engine thread (test thread) only.
class FakeTimerHost final : public TimerHost {
public:
    struct Call {
        enum class Kind { start, stop };
        Kind kind;
        int id;
        std::int64_t periodMs;  // as asked; 0 for a stop
        bool operator==(const Call&) const = default;
    };

    FakeTimerHost() = default;
    explicit FakeTimerHost(FakeClock& clock) : clock_(&clock) {}

    void setHandler(Handler handler) override;
    void start(int id, std::int64_t periodMs) override;
    void stop(int id) override;
    bool running(int id) const override;

    // An extra tick of timer id now, if it runs (its schedule stays); returns whether it ticked.
    bool fire(int id);
    // Moves time by ms, firing every tick that falls due on the way, each at its own time and in
    // time order (equal times: the timer started first); returns how many ticks fired.
    int advance(std::int64_t ms);

    // The period asked by the last start of id (0: never started).
    std::int64_t period(int id) const;
    // Milliseconds until the next tick of id; -1 when it does not run.
    std::int64_t nextTickIn(int id) const;
    // Ids that run now, ascending.
    std::vector<int> runningIds() const;
    const std::vector<Call>& calls() const { return calls_; }
    void clearCalls() { calls_.clear(); }

private:
    struct Timer {
        std::int64_t periodMs = 0;  // as asked
        std::int64_t dueMs = 0;
        std::uint64_t order = 0;  // start order, to break ties
        bool running = false;
    };

    std::int64_t now() const;
    void moveTo(std::int64_t ms);
    void tick(int id);

    FakeClock* clock_ = nullptr;
    std::int64_t ownNowMs_ = 0;
    std::uint64_t starts_ = 0;
    Handler handler_;
    std::map<int, Timer> timers_;
    std::vector<Call> calls_;
};

}  // namespace quibnet::test
