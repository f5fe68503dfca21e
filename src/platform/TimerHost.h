#pragma once

#include <cstdint>
#include <functional>

namespace quibnet {

// Shorter periods are raised to this, as the classic timers did (10 ms); a 0 ms period would
// otherwise spin the engine thread.
inline constexpr std::int64_t kMinTimerPeriodMs = 10;

// Periodic timers of the engine, all ticking on the engine thread. Every call is made on the
// engine thread; a handler may start and stop timers (its own included) inside its tick.
// A tick that comes late (engine thread busy, machine suspended) is not caught up: the next one
// follows one period after the one that was due, or one period after now when that is past.
class TimerHost {
public:
    using Handler = std::function<void(int id)>;

    virtual ~TimerHost() = default;

    // The engine's timer handler, called with the timer's id at every tick.
    virtual void setHandler(Handler handler) = 0;
    // Starts timer id with the given period; a timer that runs already restarts with the new
    // period (its next tick comes one full period from now).
    virtual void start(int id, std::int64_t periodMs) = 0;
    // Stops timer id; stopping a timer that does not run does nothing.
    virtual void stop(int id) = 0;
    virtual bool running(int id) const = 0;
};

}  // namespace quibnet
